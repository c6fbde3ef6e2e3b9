// The approval lock and the journal of replaced warehouse modes: no approval
// runs under another holder's override, an approval that never reaches its
// restore leaves no warehouse at mode 2 after the next holder of the lock,
// nothing but what the plug-in wrote for these data is ever given back, and
// no damage goes untold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "plugin.h"
#include "seh_catch.h"
#include "simhost/settings.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"
#include "simhost/warehouse.h"
#include "this_process.h"
#include "warehouse_records.h"

namespace {

constexpr uint32_t kApproval = 0x4100;
using records::kMode;
using records::kTakesPart;
const char kFile[] = "wtyczki.ini";
const char kSection[] = "Parvolen";
const char kLegacyKey[] = "Magazyny_zapis";
const char kHeader[] = "MinusGrupy blokada 2\r\n";
constexpr size_t kJournalStart = 22 + 160;
constexpr size_t kLineLength = 38;
constexpr DWORD kLockedByte = 0x7FFFFFF0;
// The waiters' range: the byte every waiter holds shared, and the first slot
// of the queue, which a waiter takes when no other waits.
constexpr DWORD kWaitersByte = 0x7FFFFFE0;
constexpr DWORD kFirstSlot = 0x7FFFFF80;
const std::string kTryAgain = sim::Utf8ToMazovia("Nastąpi ponowna próba");

using sim::WarehouseBytes;

using records::Modes;
using records::Warehouse;
using records::WithMode;

int16_t ModeAt(int position) { return records::ModeOf(sim::WarehouseRecordAt(position)); }

// The lock file's content; nullopt when there is no such file.
std::optional<std::string> Journal() {
    std::ifstream in(sim::LockFile(), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SetJournal(const std::string& bytes) {
    std::ofstream out(sim::LockFile(), std::ios::binary | std::ios::trunc);
    out << bytes;
}

uint32_t Fnv(const std::string& bytes) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : bytes) hash = (hash ^ c) * 16777619u;
    return hash;
}

uint32_t Fingerprint(WarehouseBytes record) {
    record.erase(record.begin() + kMode, record.begin() + kMode + 2);
    return Fnv(std::string(record.begin(), record.end()));
}

// A journal line as the plug-in writes it, for the record it was saved from.
std::string Line(const std::string& tag, int position, int16_t mode, const WarehouseBytes& from, char state = '1') {
    char head[40];
    std::snprintf(head, sizeof head, "%s %02d %04X %08X %c ", tag.c_str(), position, static_cast<uint16_t>(mode),
                  Fingerprint(from), state);
    char line[48];
    std::snprintf(line, sizeof line, "%s%08X\r\n", head, Fnv(head));
    return line;
}

// A line of 1.0.0's lock file ("MinusGrupy blokada 1"), as that version
// wrote it: PP MMMM FFFFFFFF, the check over those 16 bytes, the state.
std::string EarlierLine(int position, int16_t mode, const WarehouseBytes& from, char state = '1') {
    char head[24];
    std::snprintf(head, sizeof head, "%02d %04X %08X", position, static_cast<uint16_t>(mode), Fingerprint(from));
    char line[40];
    std::snprintf(line, sizeof line, "%s %08X %c\r\n", head, Fnv(head), state);
    return line;
}
const char kEarlierHeader[] = "MinusGrupy blokada 1\r\n";

std::optional<std::string> FileAt(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileAt(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The lines still to be given back in a lock file of either version.
int PendingIn(const std::optional<std::string>& file) {
    if (!file) return 0;
    const bool earlier = file->compare(0, 20, "MinusGrupy blokada 1") == 0;
    const size_t start = earlier ? 22 : kJournalStart, length = earlier ? 29 : kLineLength;
    int pending = 0;
    for (size_t at = start; at + length <= file->size(); at += length) pending += (*file)[at + 26] == '1';
    return pending;
}

// The lines after the header and the holder's line.
std::string LinesOf(const std::optional<std::string>& journal) {
    return journal && journal->size() > kJournalStart ? journal->substr(kJournalStart) : "";
}

// The data tag the plug-in writes, from a line it wrote.
std::string TagOf(const std::optional<std::string>& journal) { return LinesOf(journal).substr(0, 8); }

// Lines still to be given back.
int PendingLines() {
    const std::optional<std::string> journal = Journal();
    const std::string lines = LinesOf(journal);
    int pending = 0;
    for (size_t at = 0; at + kLineLength <= lines.size(); at += kLineLength) pending += lines[at + 26] == '1';
    return pending;
}

// Whether another opener could take the lock now (or lock another byte of the file).
bool LockFree(DWORD byte = kLockedByte) {
    const HANDLE file = CreateFileA(sim::LockFile().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    OVERLAPPED at = {};
    at.Offset = byte;
    const bool free = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
    if (free) UnlockFileEx(file, 0, 1, 0, &at);
    CloseHandle(file);
    return free;
}

// Another process's hold of the lock, as a test plays it: the file opened
// shared, its holder's line written, the byte locked.
struct HeldLock {
    HANDLE file = INVALID_HANDLE_VALUE;
    explicit HeldLock(const std::string& holder) {
        file = CreateFileA(sim::LockFile().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        std::string start = kHeader + ("H " + holder);
        start.resize(kJournalStart - 2, ' ');
        start += "\r\n";
        DWORD written = 0;
        WriteFile(file, start.data(), static_cast<DWORD>(start.size()), &written, nullptr);
        OVERLAPPED at = {};
        at.Offset = kLockedByte;
        LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
    }
    void Release() {
        if (file == INVALID_HANDLE_VALUE) return;
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    ~HeldLock() { Release(); }
};

std::vector<std::string> Texts(uint32_t ordinal) {
    std::vector<std::string> out;
    for (const sim::Call& c : sim::CallsOf(ordinal)) out.push_back(c.texts.size() > 1 ? c.texts[1] : "");
    return out;
}

bool Contains(const std::string& text, const char* utf8) {
    return text.find(sim::Utf8ToMazovia(utf8)) != std::string::npos;
}

// Whether some message names the list (as "rekord: tryb" items, from 1).
bool Told(const std::vector<std::string>& texts, const char* utf8) {
    for (const std::string& t : texts)
        if (Contains(t, utf8)) return true;
    return false;
}

std::string Lines(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += "\n  " + Escaped(t);
    return out;
}

class JournalTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        sim::SetWarehouseRecords({Warehouse(0, 1, 0), Warehouse(1, 1, 1), Warehouse(2, 0, 7), Warehouse(3, 1, -1),
                                  Warehouse(4, 1, 2)});
        own = sim::WarehouseRecords();
        ownModes = Modes();
        count = reinterpret_cast<int32_t*>(sim::AllocGuarded(sizeof(int32_t)));
        lines = reinterpret_cast<uint8_t**>(sim::AllocGuarded(sizeof(uint8_t*)));
        lines[0] = sim::AllocGuarded(515);
    }

    // The host approves a document without lines through the installed hook.
    uint32_t Approve() {
        return CallChecked(sim::Table(45)->eventHandler, Conv::Stdcall,
                           {kApproval, 0, Arg(count), Arg(lines), 0, Arg(sim::Table(45)), 0, 0, 0, 0, 0});
    }

    // The host approves, and the modes its own handler sees are noted.
    std::vector<int16_t> ApproveSeeingModes() {
        std::vector<int16_t> seen;
        sim::SetBehaviour(sim::kLineTableHandler, [&seen](sim::Call& c) -> uint32_t {
            seen = Modes();
            return sim::AreaAnswer(c);
        });
        Approve();
        sim::SetBehaviour(sim::kLineTableHandler, nullptr);
        return seen;
    }

    // The host's process dies during an approval, inside the given host entry
    // (the handler by default): the approval's thread ends there, and what the
    // host had stored stays as it was. The plug-in is then unloaded, which lets
    // go of its lock as the system does for a process that dies.
    // unload false: the plug-in stays loaded, as in a host whose thread was
    // ended inside the approval while the process went on.
    void ApproveAndDie(uint32_t ordinal = sim::kLineTableHandler, int atCall = 0, bool unload = true) {
        int calls = 0;
        sim::SetBehaviour(ordinal, [&calls, atCall](sim::Call& c) -> uint32_t {
            if (calls++ == atCall) ExitThread(0);
            return sim::AreaAnswer(c);
        });
        RunOnThread();
        sim::SetBehaviour(ordinal, nullptr);
        if (unload) plugin.Unload();
    }

    // A case of a table from the fixture's own records and a lock file of its
    // own: a new process whose approval dies in the host's handler.
    void CrashFromTheOwnRecords() {
        sim::SetWarehouseRecords(own);
        DeleteFileA(sim::LockFile().c_str());
        Restart();
        ApproveAndDie();
    }

    void RunOnThread() {
        HANDLE thread = CreateThread(nullptr, 0, &ApprovalThread, this, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }

    // A new process: the plug-in loaded afresh into the host with the stored data.
    void Restart() {
        plugin.Unload();
        sim::Table(45)->eventHandler = sim::LineTableHandler();
        ASSERT_TRUE(plugin.Load());
        sim::ClearCalls();
        AttachAndSetUp();
    }

    static DWORD WINAPI ApprovalThread(LPVOID self) {
        static_cast<JournalTest*>(self)->CallHook();
        return 0;
    }

    // From now on each message box (52028) is counted as the host shows it
    // and answered as by default, so that a test can wait for an approval on
    // a thread of its own to say something rather than for a time.
    void CountBoxes() {
        boxesShown = 0;
        sim::SetBehaviour(52028, [this](sim::Call& c) -> uint32_t {
            InterlockedIncrement(&boxesShown);
            return sim::AreaAnswer(c);
        });
    }
    // Returns once the boxes counted number at least count, while the thread
    // runs; false when it ended first or a minute passed.
    bool WaitForBoxes(LONG count, HANDLE thread) {
        for (const DWORD start = GetTickCount(); InterlockedCompareExchange(&boxesShown, 0, 0) < count;)
            if (WaitForSingleObject(thread, 5) != WAIT_TIMEOUT || GetTickCount() - start > 60000) return false;
        return true;
    }
    volatile LONG boxesShown = 0;

    uint32_t CallHook() {
        using Handler = int32_t(__stdcall*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                            uint32_t, uint32_t, uint32_t, uint32_t);
        auto handler = reinterpret_cast<Handler>(sim::Table(45)->eventHandler);
        return static_cast<uint32_t>(handler(kApproval, 0, Arg(count), Arg(lines), 0, Arg(sim::Table(45)), 0, 0, 0, 0, 0));
    }

    // The lines an approval of the fixture's warehouses leaves while the host approves.
    std::string FullLines(const std::string& tag) const {
        return Line(tag, 0, 0, own[0]) + Line(tag, 1, 1, own[1]) + Line(tag, 3, -1, own[3]) + Line(tag, 4, 2, own[4]);
    }

    // Every warehouse that takes part has its own mode, or is named in a message.
    void ExpectOwnModeOrNamed(const std::vector<WarehouseBytes>& ownRecords, const std::vector<std::string>& texts) {
        const std::vector<WarehouseBytes> now = sim::WarehouseRecords();
        for (size_t i = 0; i < now.size(); ++i) {
            int16_t mode = 0;
            std::memcpy(&mode, now[i].data() + kMode, 2);
            if (now[i][kTakesPart] == 0 || mode != 2) continue;
            bool ownTwo = false;
            for (const WarehouseBytes& r : ownRecords)
                if (std::equal(r.begin(), r.end(), now[i].begin())) ownTwo = true;
            if (ownTwo) continue;
            bool named = false;
            const std::string item = std::to_string(i + 1);
            for (const std::string& t : texts)
                for (size_t at = t.find(item); at != std::string::npos && !named; at = t.find(item, at + 1))
                    named = (at == 0 || !std::isdigit(static_cast<unsigned char>(t[at - 1]))) &&
                            (at + item.size() == t.size() || !std::isdigit(static_cast<unsigned char>(t[at + item.size()])));
            EXPECT_TRUE(named) << "record " << i + 1 << " was left at mode 2 and no message names it" << Lines(texts);
        }
    }

    std::vector<WarehouseBytes> own;
    std::vector<int16_t> ownModes;
    int32_t* count = nullptr;
    uint8_t** lines = nullptr;
};

// While the host approves, the lock file holds the header, the holder's line
// and one line per replaced mode; afterwards only the header and the holder.
// The approval makes no settings call of its own for the journal.
TEST_F(JournalTest, NormalApprovalJournalsEveryModeAndLeavesNothingToGiveBack) {
    AttachAndSetUp();
    sim::ClearCalls();
    EXPECT_EQ(Approve(), 0u);
    std::vector<sim::Call> settings;
    for (const sim::Call& c : sim::CallsOf(41399))
        if (!IsLogSettingCall(c)) settings.push_back(c);
    EXPECT_TRUE(settings.size() == 1 && settings[0].texts[2] == "Grupy_minus")
        << "the only settings call of an approval, but for the log's setting, is the reconciliation's read of the "
           "selection";
    EXPECT_TRUE(sim::CallsOf(52028).size() == 1) << "only the reconciliation's wait notice" << Lines(Texts(52028));
    const std::optional<std::string> after = Journal();
    ASSERT_TRUE(after);
    // The file is not cut: each line is marked given back in place.
    const std::string tag = TagOf(after);
    EXPECT_EQ(LinesOf(after), Line(tag, 0, 0, own[0], '0') + Line(tag, 1, 1, own[1], '0') +
                                  Line(tag, 3, -1, own[3], '0') + Line(tag, 4, 2, own[4], '0'));
    EXPECT_EQ(after->substr(0, 24), std::string(kHeader) + "H ");
    EXPECT_TRUE(Contains(*after, "proces ")) << "the holder's line says who held the lock";
    EXPECT_EQ(Modes(), ownModes);

    ApproveAndDie();
    const std::optional<std::string> during = Journal();
    EXPECT_EQ(LinesOf(during), FullLines(TagOf(during)));
    EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2}));
}

// From the override's first host call to 52329, no other opener can have the
// lock; by 33197 it is free again.
TEST_F(JournalTest, LockIsHeldFromTheOverrideTo52329) {
    AttachAndSetUp();
    sim::ClearCalls();
    std::vector<std::pair<uint32_t, bool>> seen;
    const uint32_t ordinals[] = {51425, 52465, 50516, 52228, 52232, 52235, 52286, 52287, 52230, 52302,
                                 sim::kLineTableHandler, 52256, 52330, 52331, 52328, 52470, 52064, 52327,
                                 52329, 33197};
    for (uint32_t ordinal : ordinals)
        sim::SetBehaviour(ordinal, [&seen](sim::Call& c) -> uint32_t {
            seen.emplace_back(c.ordinal, !LockFree());
            return sim::AreaAnswer(c);
        });
    Approve();
    for (uint32_t ordinal : ordinals) sim::SetBehaviour(ordinal, nullptr);
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.front().first, 51425u);
    for (const auto& [ordinal, held] : seen) {
        if (ordinal == 33197)
            EXPECT_FALSE(held) << "the lock is given back before 33197";
        else
            EXPECT_TRUE(held) << "host entry " << ordinal << " ran without the lock";
    }
    EXPECT_EQ(seen.back().first, 33197u);
}

// Each record's line is in the lock file before the record's write of mode 2,
// and is marked given back only after the restore's walk is over (when what
// the walk wrote has been handed to the disk), never before its record's write.
TEST_F(JournalTest, LinesComeBeforeModeTwoAndTheirMarksAfterTheGiveBack) {
    AttachAndSetUp();
    sim::ClearCalls();
    bool restoring = false;
    std::vector<std::string> faults;
    auto stateOf = [](int position) -> char {
        const std::string lines = LinesOf(Journal());
        for (size_t at = 0; at + kLineLength <= lines.size(); at += kLineLength)
            if (std::stoi(lines.substr(at + 9, 2)) == position) return lines[at + 26];
        return '-';
    };
    sim::SetBehaviour(sim::kLineTableHandler, [&restoring](sim::Call& c) -> uint32_t {
        restoring = true;
        return sim::AreaAnswer(c);
    });
    sim::SetBehaviour(52287, [&](sim::Call& c) -> uint32_t {
        const int position = static_cast<int>(c.args[1]);
        const char state = stateOf(position);
        if (state != '1')
            faults.push_back((restoring ? "restore" : "override") + std::string(" wrote position ") +
                             std::to_string(position) + " with its line in state " + state);
        return sim::AreaAnswer(c);
    });
    Approve();
    sim::SetBehaviour(52287, nullptr);
    sim::SetBehaviour(sim::kLineTableHandler, nullptr);
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_EQ(sim::CallsOf(52287).size(), 8u) << "four records in each pass";
    EXPECT_EQ(Modes(), ownModes);
}

// A crash between the override's write of position 1 and its write of
// position 3: the lines for 0, 1 and 3 are stored (3's before its record was
// written), and the next start gives 0 and 1 back and leaves 3 as it is.
TEST_F(JournalTest, CrashDuringTheOverrideWalkIsCovered) {
    AttachAndSetUp();
    ApproveAndDie(52287, 2);
    const std::optional<std::string> journal = Journal();
    const std::string tag = TagOf(journal);
    EXPECT_EQ(LinesOf(journal), Line(tag, 0, 0, own[0]) + Line(tag, 1, 1, own[1]) + Line(tag, 3, -1, own[3]));
    EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, -1, 2}));

    Restart();
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(PendingLines(), 0);
    ASSERT_EQ(Texts(52028).size(), 1u) << Lines(Texts(52028));
    EXPECT_TRUE(Contains(Texts(52028)[0], "Poprzednie zatwierdzanie dokumentu zostało przerwane"));
    EXPECT_TRUE(Contains(Texts(52028)[0], "1: 0, 2: 1")) << Escaped(Texts(52028)[0]);
}

// The recovery names each warehouse it gave back (records from 1, with the
// mode) and who left the journal; at the next start there is nothing to say.
TEST_F(JournalTest, CrashInTheHandlerIsRecoveredAtTheNextSetUp) {
    AttachAndSetUp();
    ApproveAndDie();
    Restart();
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(PendingLines(), 0);
    const auto notices = sim::CallsOf(52028);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].texts[0], "Uwaga");
    EXPECT_TRUE(Contains(notices[0].texts[1], "1: 0, 2: 1, 4: -1, 5: 2")) << Escaped(notices[0].texts[1]);
    EXPECT_TRUE(Contains(notices[0].texts[1], "(komputer ")) << "who left it";
    EXPECT_EQ(notices[0].args[2], 1u);

    sim::ClearCalls();
    ASSERT_EQ(plugin.Setup(0), 0);
    EXPECT_TRUE(sim::CallsOf(52028).empty()) << "the user is told once";
    EXPECT_TRUE(sim::CallsOf(50516).empty()) << "no recovery pass without a journal";
}

// The lock file is not cut after an approval: the next approval's lines go
// into the slots of the lines given back, so the file keeps the length of one
// approval's lines. A crash at any host call of an approval over such a file,
// or of the recovery that follows it, leaves lines that say the truth: every
// record left at mode 2 has a line still to be given back, the next holder
// gives each its own mode back and finds no damage.
TEST_F(JournalTest, SlotsGivenBackAreReusedAndEveryCrashPointLeavesTheTruth) {
    const size_t oneApproval = kJournalStart + 4 * kLineLength;
    AttachAndSetUp();
    for (int n = 0; n < 20; ++n) Approve();
    EXPECT_EQ(Journal()->size(), oneApproval) << "twenty approvals, one approval's lines";
    EXPECT_EQ(PendingLines(), 0);
    EXPECT_EQ(Modes(), ownModes);

    struct Case {
        uint32_t ordinal;  // the host entry the process dies in
        int calls;         // how many calls of it one approval makes
    };
    // Reads: five in each walk; writes: four (the records that take part).
    const Case cases[] = {{52286, 10}, {52287, 8}, {sim::kLineTableHandler, 1}};
    for (const Case& c : cases) {
        for (int at = 0; at < c.calls; ++at) {
            SCOPED_TRACE("dies in " + std::to_string(c.ordinal) + " at its call " + std::to_string(at));
            ApproveAndDie(c.ordinal, at);
            // Every record at mode 2 that was not at 2 has its line, still to be given back.
            const std::string lines = LinesOf(Journal());
            const std::string tag = TagOf(Journal());
            for (size_t p = 0; p < own.size(); ++p) {
                if (ModeAt(static_cast<int>(p)) != 2 || ownModes[p] == 2) continue;
                EXPECT_NE(lines.find(Line(tag, static_cast<int>(p), ownModes[p], own[p])), std::string::npos)
                    << "record " << p + 1 << " at mode 2 without its line";
            }
            Restart();
            EXPECT_EQ(Modes(), ownModes);
            EXPECT_EQ(PendingLines(), 0);
            EXPECT_FALSE(Told(Texts(52028), "uszkodzony")) << Lines(Texts(52028));
            EXPECT_EQ(Journal()->size(), oneApproval);
        }
    }

    // The recovery itself dies, at each of its writes, after a crash in the
    // handler: the lock is held at set-up by another, so the recovery runs in
    // the next approval, over the slots of the lines just given back.
    for (int at = 0; at < 4; ++at) {
        SCOPED_TRACE("the recovery dies at its write " + std::to_string(at));
        ApproveAndDie();
        plugin.Unload();
        {
            HeldLock other("komputer INNY, proces 1");
            sim::Table(45)->eventHandler = sim::LineTableHandler();
            ASSERT_TRUE(plugin.Load());
            AttachAndSetUp();
        }
        EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2})) << "no recovery while another holds the lock";
        ApproveAndDie(52287, at);
        Restart();
        EXPECT_EQ(Modes(), ownModes);
        EXPECT_EQ(PendingLines(), 0);
        EXPECT_FALSE(Told(Texts(52028), "uszkodzony")) << Lines(Texts(52028));
    }
    Approve();
    EXPECT_EQ(Journal()->size(), oneApproval);
}

// A thread ended inside the host's handler while the process went on: the
// next approval lets that approval's lock go, gives the modes back first and
// overrides as usual.
TEST_F(JournalTest, AnApprovalWhoseThreadEndedHoldsNoLock) {
    AttachAndSetUp();
    ApproveAndDie(sim::kLineTableHandler, 0, false);
    EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2}));
    sim::ClearCalls();
    EXPECT_EQ(Approve(), 0u);
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(PendingLines(), 0);
    EXPECT_EQ(sim::CallsOf(50516).size(), 3u) << "the recovery, the override and the restore";
    EXPECT_TRUE(Told(Texts(52028), "1: 0, 2: 1, 4: -1, 5: 2")) << Lines(Texts(52028));
}

// An exception raised in the host's handler, which the host catches above the
// hook: before the host's own handling goes on, every mode is back, the lock
// is free and nothing is left to give back; the next approval runs as usual.
TEST_F(JournalTest, AnExceptionInTheHandlerGivesEverythingBack) {
    AttachAndSetUp();
    std::vector<int16_t> duringHandler;
    sim::SetBehaviour(sim::kLineTableHandler, [&duringHandler](sim::Call&) -> uint32_t {
        duringHandler = Modes();
        RaiseException(0xE0484F53, 0, 0, nullptr);
        return 0;
    });
    DWORD code = 0;
    bool lockFreeInCatch = false;
    std::vector<int16_t> modesInCatch;
    const bool caught = CallCatchingSeh([this] { CallHook(); }, &code);
    lockFreeInCatch = LockFree();
    modesInCatch = Modes();
    sim::SetBehaviour(sim::kLineTableHandler, nullptr);
    ASSERT_TRUE(caught);
    EXPECT_EQ(code, 0xE0484F53u);
    EXPECT_EQ(duringHandler, (std::vector<int16_t>{2, 2, 7, 2, 2}));
    EXPECT_EQ(modesInCatch, ownModes);
    EXPECT_TRUE(lockFreeInCatch);
    EXPECT_EQ(PendingLines(), 0);

    sim::ClearCalls();
    EXPECT_EQ(Approve(), 0u);
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(sim::CallsOf(50516).size(), 2u) << "the override and the restore, no recovery";
    EXPECT_TRUE(sim::CallsOf(52329).size() == 1);
}

// A filter above the hook that resumes execution where the host's handler
// raised its exception: the approval goes on under its override and its lock,
// since its frame does nothing on the search pass, and ends as usual.
TEST_F(JournalTest, AFilterThatResumesLeavesTheApprovalWhole) {
    AttachAndSetUp();
    std::vector<int16_t> afterResume;
    bool heldAfterResume = false;
    sim::SetBehaviour(sim::kLineTableHandler, [&](sim::Call& c) -> uint32_t {
        RaiseException(0xE0525355, 0, 0, nullptr);
        afterResume = Modes();
        heldAfterResume = !LockFree();
        return sim::AreaAnswer(c);
    });
    sim::ClearCalls();
    DWORD code = 0;
    const int resumed = CallResumingSeh([this] { CallHook(); }, &code);
    sim::SetBehaviour(sim::kLineTableHandler, nullptr);
    EXPECT_EQ(resumed, 1);
    EXPECT_EQ(code, 0xE0525355u);
    EXPECT_EQ(afterResume, (std::vector<int16_t>{2, 2, 7, 2, 2})) << "the override was given back on the search pass";
    EXPECT_TRUE(heldAfterResume) << "the lock was given back on the search pass";
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(PendingLines(), 0);
    EXPECT_TRUE(LockFree());
    EXPECT_EQ(sim::CallsOf(50516).size(), 2u) << "the override and the restore";
    EXPECT_EQ(sim::CallsOf(52470).size(), 2u) << "the reconciliation's two runs";
    EXPECT_EQ(sim::CallsOf(52329).size(), 1u);
    EXPECT_EQ(sim::CallsOf(33197).size(), 1u);
}

// The host leaves its approval by a jump that does not unwind (as set-jump
// exceptions do): the plug-in's frame is passed by, and the approval keeps
// counting as running, with its lock and, from inside the host's handler, its
// override. The next approval on that thread finds that its frame is no
// longer on the thread's exception chain, lets it go, and runs whole: the
// recovery gives the modes back from the journal, then its own override, the
// reconciliation, 52329 and 33197.
TEST_F(JournalTest, AnApprovalLeftByAJumpIsFoundOutByTheNext) {
    const struct {
        const char* where;
        uint32_t ordinal;
        int atCall;
        bool modesLeft;  // the override was in force at the jump
    } cases[] = {
        {"the host's handler", sim::kLineTableHandler, 0, true},
        {"the first run of the further processing", 52470, 0, false},
        {"52329", 52329, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("a jump out of ") + c.where);
        sim::SetWarehouseRecords(own);
        DeleteFileA(sim::LockFile().c_str());
        Restart();
        int calls = 0;
        sim::SetBehaviour(c.ordinal, [&calls, &c](sim::Call& call) -> uint32_t {
            if (calls++ == c.atCall) JumpOut();
            return sim::AreaAnswer(call);
        });
        const bool jumped = CallWithJumpOut([this] { CallHook(); });
        sim::SetBehaviour(c.ordinal, nullptr);
        ASSERT_TRUE(jumped);
        EXPECT_FALSE(LockFree()) << "the jump left the lock held";
        if (c.modesLeft) {
            EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2}));
        }

        sim::ClearCalls();
        EXPECT_EQ(ApproveSeeingModes(), (std::vector<int16_t>{2, 2, 7, 2, 2})) << "the next approval overrides";
        EXPECT_EQ(Modes(), ownModes);
        EXPECT_EQ(PendingLines(), 0);
        EXPECT_TRUE(LockFree());
        EXPECT_EQ(sim::CallsOf(50516).size(), c.modesLeft ? 3u : 2u) << "the recovery, the override and the restore";
        EXPECT_EQ(sim::CallsOf(52470).size(), 2u) << "the reconciliation's two runs";
        EXPECT_EQ(sim::CallsOf(52329).size(), 1u);
        EXPECT_EQ(sim::CallsOf(33197).size(), 1u);
        EXPECT_EQ(sim::CallOrder().back(), c.modesLeft ? 52028u : 33197u) << "the recovery's notice after 33197";
        if (c.modesLeft) {
            EXPECT_TRUE(Told(Texts(52028), "1: 0, 2: 1, 4: -1, 5: 2")) << Lines(Texts(52028));
        }
    }
}

// A second exception inside the restore that runs during the unwind of the
// first (here the restore's second write of a warehouse record): the frame's
// handler is entered again on that exception's unwind and gives the lock back
// before the host's handling goes on; the journal keeps every line the
// restore had not settled, and the next approval gives those modes back.
TEST_F(JournalTest, AFaultInsideTheRestoreOnAnUnwindLeavesNoLockHeld) {
    AttachAndSetUp();
    bool handlerRan = false;
    int restoreWrites = 0;
    sim::SetBehaviour(sim::kLineTableHandler, [&handlerRan](sim::Call&) -> uint32_t {
        handlerRan = true;
        RaiseException(0xE0000001, 0, 0, nullptr);
        return 0;
    });
    sim::SetBehaviour(52287, [&](sim::Call& call) -> uint32_t {
        if (handlerRan && restoreWrites++ == 1) RaiseException(0xE0000002, 0, 0, nullptr);
        return sim::AreaAnswer(call);
    });
    DWORD code = 0;
    const bool caught = CallCatchingSeh([this] { CallHook(); }, &code);
    const bool lockFreeInCatch = LockFree();
    const std::vector<int16_t> modesInCatch = Modes();
    const int pendingInCatch = PendingLines();
    sim::SetBehaviour(sim::kLineTableHandler, nullptr);
    sim::SetBehaviour(52287, nullptr);
    ASSERT_TRUE(caught);
    EXPECT_EQ(code, 0xE0000002u) << "the second exception is the one the host handles";
    EXPECT_TRUE(lockFreeInCatch) << "the lock was held while the host handled the second exception";
    EXPECT_EQ(modesInCatch, (std::vector<int16_t>{0, 2, 7, 2, 2})) << "the restore stopped at its second write";
    EXPECT_EQ(pendingInCatch, 4) << "the journal marks nothing before the restore's walk ends";

    sim::ClearCalls();
    EXPECT_EQ(ApproveSeeingModes(), (std::vector<int16_t>{2, 2, 7, 2, 2}));
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(PendingLines(), 0);
    EXPECT_TRUE(LockFree());
    EXPECT_EQ(sim::CallsOf(50516).size(), 3u) << "the recovery, the override and the restore";
    EXPECT_EQ(sim::CallsOf(52329).size(), 1u);
    EXPECT_EQ(sim::CallsOf(33197).size(), 1u);
    EXPECT_TRUE(Told(Texts(52028), "2: 1, 4: -1, 5: 2")) << Lines(Texts(52028));
}

// The host's documents for approvals inside approvals: each line names its
// group, a warehouse (a record of the warehouse file), how much it asks and
// how much stock there is; the host's model processes a line by issuing what
// it asks when the warehouse's mode allows negative stock (2), else at most
// the stock, into a field that the reconciliation carries over.
constexpr size_t kLineWarehouseAt = 300, kLineAskedAt = 302, kLineStockAt = 304, kLineIssuedAt = 140;

struct ModelLine {
    int16_t group, warehouse, asked, stock;
};

struct ModelDocument {
    explicit ModelDocument(const std::vector<ModelLine>& wanted) : n(static_cast<int32_t>(wanted.size())) {
        count = reinterpret_cast<int32_t*>(sim::AllocGuarded(sizeof(int32_t)));
        lines = reinterpret_cast<uint8_t**>(sim::AllocGuarded(wanted.size() * sizeof(uint8_t*)));
        for (size_t i = 0; i < wanted.size(); ++i) {
            lines[i] = sim::AllocGuarded(515);
            initial.emplace_back(515, '\0');
            std::string& line = initial.back();
            for (size_t k = 0; k < line.size(); ++k) line[k] = static_cast<char>(0x21 + 5 * k + 13 * i);
            const int16_t fields[][2] = {{214, wanted[i].group},
                                         {static_cast<int16_t>(kLineWarehouseAt), wanted[i].warehouse},
                                         {static_cast<int16_t>(kLineAskedAt), wanted[i].asked},
                                         {static_cast<int16_t>(kLineStockAt), wanted[i].stock}};
            for (const auto& f : fields) std::memcpy(&line[static_cast<size_t>(f[0])], &f[1], 2);
            for (size_t f = 0; f < 3; ++f) {
                const int16_t id = static_cast<int16_t>(0x100 * f + i + 1);
                std::memcpy(&line[509 + 2 * f], &id, 2);
            }
        }
        Reset();
    }
    ~ModelDocument() {
        for (int32_t i = 0; i < n; ++i) sim::FreeGuarded(lines[i]);
        sim::FreeGuarded(reinterpret_cast<uint8_t*>(lines));
        sim::FreeGuarded(reinterpret_cast<uint8_t*>(count));
    }
    void Reset() {
        *count = n;
        for (int32_t i = 0; i < n; ++i) std::memcpy(lines[i], initial[static_cast<size_t>(i)].data(), 515);
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (int32_t i = 0; i < n; ++i) out.emplace_back(reinterpret_cast<const char*>(lines[i]), 515);
        return out;
    }
    // What the host's model issued for each line.
    std::vector<int32_t> Issued() const {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < n; ++i) {
            int32_t issued = 0;
            std::memcpy(&issued, lines[i] + kLineIssuedAt, 4);
            out.push_back(issued);
        }
        return out;
    }
    uint32_t Approve() const {
        using Handler = int32_t(__stdcall*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                            uint32_t, uint32_t, uint32_t, uint32_t);
        auto handler = reinterpret_cast<Handler>(sim::Table(45)->eventHandler);
        return static_cast<uint32_t>(
            handler(kApproval, 0x2222, Arg(count), Arg(lines), 0, Arg(sim::Table(45)), 0, 0x8888, 0, 0, 0));
    }
    int32_t n;
    int32_t* count = nullptr;
    uint8_t** lines = nullptr;
    std::vector<std::string> initial;
};

// The host's processing of a document's lines (the handler's and 52470's)
// under the warehouse modes as they are now; a blank line asks nothing.
void ProcessLines(uint8_t** lines, int32_t count) {
    const std::vector<int16_t> modes = Modes();
    for (int32_t i = 0; i < count; ++i) {
        int16_t warehouse = 0, asked = 0, stock = 0;
        std::memcpy(&warehouse, lines[i] + kLineWarehouseAt, 2);
        std::memcpy(&asked, lines[i] + kLineAskedAt, 2);
        std::memcpy(&stock, lines[i] + kLineStockAt, 2);
        if (asked <= 0 || warehouse < 0 || static_cast<size_t>(warehouse) >= modes.size()) continue;
        const int32_t issued = modes[static_cast<size_t>(warehouse)] == 2 ? asked : std::min(asked, stock);
        std::memcpy(lines[i] + kLineIssuedAt, &issued, 4);
    }
}

// The host approves a document from inside its own handler's approval of
// another (an invoice that approves its stock issue): the inner document is
// approved under the outer override, then reconciled like any document, at
// the warehouses' own modes, and gets its 52329 and 33197; the override is
// taken again, journaled, before the outer approval goes on. Both documents
// come out as each would approved alone.
TEST_F(JournalTest, AnApprovalInsideAnApprovalIsReconciledLikeAnyOther) {
    sim::SetIniValue(kFile, kSection, "Grupy_minus", std::string(3, '0') + "1" + std::string(447, '0'));
    AttachAndSetUp();
    // Records 1, 2, 4 and 5 take part at own modes 0, 1, -1 and 2.
    ModelDocument outer({{12, 0, 8, 3}, {3, 1, 8, 3}});
    ModelDocument inner({{3, 0, 10, 4}, {12, 1, 10, 4}, {12, 4, 10, 4}, {3, 3, 5, 9}, {12, 3, 6, 2}});
    const std::vector<int16_t> overridden = {2, 2, 7, 2, 2};

    std::vector<std::vector<int16_t>> handlerModes, runModes;
    std::vector<uint8_t**> runsOf;
    int pendingAfterInner = -1;
    bool nest = false;
    sim::SetBehaviour(sim::kLineTableHandler, [&](sim::Call& c) -> uint32_t {
        auto** lines = reinterpret_cast<uint8_t**>(c.args.at(3));
        if (nest && lines == outer.lines) {
            EXPECT_EQ(inner.Approve(), 0x4242u) << "the inner approval gives the host its handler's result";
            pendingAfterInner = PendingLines();
        }
        handlerModes.push_back(Modes());
        ProcessLines(lines, *reinterpret_cast<int32_t*>(c.args.at(2)));
        return lines == inner.lines ? 0x4242u : 0x1111u;
    });
    sim::SetBehaviour(52470, [&](sim::Call& c) -> uint32_t {
        auto** lines = reinterpret_cast<uint8_t**>(c.args.at(2));
        runsOf.push_back(lines);
        runModes.push_back(Modes());
        ProcessLines(lines, *reinterpret_cast<int32_t*>(c.args.at(3)));
        return sim::AreaAnswer(c);
    });

    // Each document approved alone.
    EXPECT_EQ(outer.Approve(), 0x1111u);
    const std::vector<std::string> outerAlone = outer.Lines();
    EXPECT_EQ(inner.Approve(), 0x4242u);
    const std::vector<std::string> innerAlone = inner.Lines();
    EXPECT_EQ(outer.Issued(), (std::vector<int32_t>{3, 8}));
    EXPECT_EQ(inner.Issued(), (std::vector<int32_t>{10, 4, 10, 5, 2}));

    outer.Reset();
    inner.Reset();
    handlerModes.clear();
    runModes.clear();
    runsOf.clear();
    sim::ClearCalls();
    nest = true;
    EXPECT_EQ(outer.Approve(), 0x1111u);
    sim::SetBehaviour(sim::kLineTableHandler, nullptr);
    sim::SetBehaviour(52470, nullptr);

    EXPECT_EQ(handlerModes, (std::vector<std::vector<int16_t>>{overridden, overridden}))
        << "the inner document's handler under the outer override, and the outer's again after it";
    EXPECT_EQ(runsOf, (std::vector<uint8_t**>{inner.lines, inner.lines, outer.lines, outer.lines}));
    EXPECT_EQ(runModes, (std::vector<std::vector<int16_t>>(4, ownModes)))
        << "each document's reconciliation at the warehouses' own modes";
    EXPECT_EQ(pendingAfterInner, 4) << "the override taken again is journaled";
    EXPECT_EQ(inner.Issued(), (std::vector<int32_t>{10, 4, 10, 5, 2})) << "the inner document as approved alone";
    EXPECT_EQ(outer.Issued(), (std::vector<int32_t>{3, 8})) << "the outer document as approved alone";
    EXPECT_TRUE(inner.Lines() == innerAlone) << "the inner document's lines differ from those approved alone";
    EXPECT_TRUE(outer.Lines() == outerAlone) << "the outer document's lines differ from those approved alone";

    // The override, the inner's give-back, its 52329 and 33197, the override
    // again, then the outer's restore, 52329 and 33197.
    std::vector<uint32_t> sequence;
    std::vector<uint32_t> closedLines;
    for (const sim::Call& c : sim::Calls()) {
        if (c.ordinal == 50516 || c.ordinal == 52329 || c.ordinal == 33197) sequence.push_back(c.ordinal);
        if (c.ordinal == 52329) closedLines.push_back(c.args.at(0));
    }
    EXPECT_EQ(sequence, (std::vector<uint32_t>{50516, 50516, 52329, 33197, 50516, 50516, 52329, 33197}));
    EXPECT_EQ(closedLines, (std::vector<uint32_t>{Arg(inner.lines), Arg(outer.lines)}));
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(PendingLines(), 0);
    EXPECT_TRUE(LockFree());
}

// Another process holds the lock: the approval waits as long as it is held,
// whatever Blokada_czekaj says, names the holder at once and again at each
// interval, and overrides once the lock is free. A set-up tries once and
// leaves the holder's journal alone.
TEST_F(JournalTest, ApprovalWaitsAsLongAsTheLockIsHeld) {
    sim::SetIniValue(kFile, kSection, "Blokada_czekaj", "1");
    AttachAndSetUp();
    HeldLock held("komputer KASA2, użytkownik ewa, sesja 3, proces 77, od 2026-12-18 10:22:31");
    sim::ClearCalls();
    Restart();
    EXPECT_TRUE(sim::CallsOf(50516).empty()) << "no recovery under another's lock";
    EXPECT_TRUE(sim::CallsOf(52028).empty());

    sim::ClearCalls();
    std::vector<int16_t> duringHandler;
    sim::SetBehaviour(sim::kLineTableHandler, [&duringHandler](sim::Call& c) -> uint32_t {
        duringHandler = Modes();
        return sim::AreaAnswer(c);
    });
    CountBoxes();
    HANDLE thread = CreateThread(nullptr, 0, &ApprovalThread, this, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The wait and two reminders: it waited twice as long as Blokada_czekaj says.
    EXPECT_TRUE(WaitForBoxes(3, thread)) << "the approval went on under another's lock";
    EXPECT_TRUE(sim::CallsOf(sim::kLineTableHandler).empty()) << "the host's handler ran under another's lock";
    EXPECT_FALSE(LockFree(kWaitersByte)) << "the waiter shows on the waiters' byte";
    EXPECT_FALSE(LockFree(kFirstSlot)) << "the only waiter holds the queue's first slot";
    held.Release();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    sim::SetBehaviour(sim::kLineTableHandler, nullptr);
    EXPECT_TRUE(LockFree(kWaitersByte)) << "a waiter that has the lock no longer shows as one";
    EXPECT_TRUE(LockFree(kFirstSlot));

    EXPECT_EQ(duringHandler, (std::vector<int16_t>{2, 2, 7, 2, 2})) << "the override ran once the lock was free";
    EXPECT_EQ(Modes(), ownModes);
    const std::vector<sim::Call> notices = sim::CallsOf(52028);
    ASSERT_GE(notices.size(), 3u) << "the wait, at least one reminder, the reconciliation's notice";
    EXPECT_EQ(notices[0].args[2], 512u);
    EXPECT_TRUE(Contains(notices[0].texts[1], "Trwa zatwierdzanie dokumentu na innym stanowisku"));
    EXPECT_TRUE(Contains(notices[0].texts[1], "komputer KASA2, użytkownik ewa, sesja 3")) << Escaped(notices[0].texts[1]);
    EXPECT_TRUE(Contains(notices[1].texts[1], "Nadal trwa zatwierdzanie")) << Escaped(notices[1].texts[1]);
    EXPECT_TRUE(Contains(notices[1].texts[1], "otwarte okno z komunikatem, zamknij je tam"));
    EXPECT_TRUE(Contains(notices[1].texts[1], "nie odpowiada, zamknij go"));
    EXPECT_EQ(notices[1].args[2], 512u);
}

// A holder that has not yet written its line leaves the last holder's there,
// which may be this process's own from its last hold (as when it queues
// behind a waiter right after its release): the wait never names this
// process as the other workstation.
TEST_F(JournalTest, AWaitNeverNamesThisProcessAsTheHolder) {
    AttachAndSetUp();
    ASSERT_FALSE(this_process::Ask().computer.empty());
    HeldLock held(this_process::InHolderLine() + ", od 2026-12-18 10:22:31");
    sim::ClearCalls();
    CountBoxes();
    HANDLE thread = CreateThread(nullptr, 0, &ApprovalThread, this, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(WaitForBoxes(1, thread)) << "the approval went on under another's lock";
    held.Release();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    const std::vector<sim::Call> notices = sim::CallsOf(52028);
    ASSERT_GE(notices.size(), 1u);
    EXPECT_TRUE(Contains(notices[0].texts[1], "Trwa zatwierdzanie dokumentu na innym stanowisku"));
    EXPECT_TRUE(Contains(notices[0].texts[1], "nie udało się odczytać, które to stanowisko"))
        << Escaped(notices[0].texts[1]);
    EXPECT_FALSE(Contains(notices[0].texts[1], "proces ")) << "this process named as the holder";
    EXPECT_EQ(Modes(), ownModes);
}

// A waiter on another machine shows in the lock file: the waiters' byte and
// the queue's first slot. An approval that finds the lock free but such a
// waiter queues behind it and leaves the lock to it; once that waiter has
// taken the lock and given it back, the approval goes on with the override.
TEST_F(JournalTest, AnApprovalLetsAWaiterShownInTheLockFileGoFirst) {
    AttachAndSetUp();
    const HANDLE other = CreateFileA(sim::LockFile().c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                     nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    auto lock = [other](DWORD byte, bool exclusive) {
        OVERLAPPED at = {};
        at.Offset = byte;
        return LockFileEx(other, (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                          &at) != FALSE;
    };
    auto unlock = [other](DWORD byte) {
        OVERLAPPED at = {};
        at.Offset = byte;
        UnlockFileEx(other, 0, 1, 0, &at);
    };
    ASSERT_TRUE(lock(kWaitersByte, false));
    ASSERT_TRUE(lock(kFirstSlot, true));
    ASSERT_TRUE(LockFree()) << "the lock itself is free";

    sim::ClearCalls();
    CountBoxes();
    HANDLE thread = CreateThread(nullptr, 0, &ApprovalThread, this, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The approval queues in the next slot before it tells of its wait, and
    // the lock stays free for the waiter ahead. The slot is looked at once
    // the approval has queued: a look while it chose its slot would have
    // shown it that slot as held.
    EXPECT_TRUE(WaitForBoxes(1, thread)) << "the approval tells of its wait";
    EXPECT_FALSE(LockFree(kFirstSlot + 1)) << "the approval takes the slot after the waiter's";
    EXPECT_TRUE(lock(kLockedByte, true)) << "the approval took the lock ahead of the waiter";
    EXPECT_TRUE(sim::CallsOf(sim::kLineTableHandler).empty());
    unlock(kFirstSlot);
    unlock(kWaitersByte);
    // The waiter holds the lock now; the approval waits for its release.
    EXPECT_EQ(WaitForSingleObject(thread, 300), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(sim::CallsOf(sim::kLineTableHandler).empty()) << "the host's handler ran under another's lock";
    std::vector<int16_t> duringHandler;
    sim::SetBehaviour(sim::kLineTableHandler, [&duringHandler](sim::Call& c) -> uint32_t {
        duringHandler = Modes();
        return sim::AreaAnswer(c);
    });
    CloseHandle(other);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    sim::SetBehaviour(sim::kLineTableHandler, nullptr);
    EXPECT_EQ(duringHandler, (std::vector<int16_t>{2, 2, 7, 2, 2})) << "the override ran once the lock was free";
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_TRUE(LockFree(kFirstSlot + 1)) << "the approval left the queue";
    EXPECT_TRUE(LockFree());
}

// Another program keeps the lock file open without sharing it (a backup, an
// antivirus): no workstation locks a byte, so none is named. The wait says at
// once that another program has the file, names the file and what to check at
// its reminder, and goes on with the override once the file is closed.
TEST_F(JournalTest, AFileKeptOpenWithoutSharingNamesAnotherProgram) {
    sim::SetIniValue(kFile, kSection, "Blokada_czekaj", "1");
    AttachAndSetUp();
    const HANDLE other = CreateFileA(sim::LockFile().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    sim::ClearCalls();
    CountBoxes();
    HANDLE thread = CreateThread(nullptr, 0, &ApprovalThread, this, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    // The wait and two reminders: it waited twice as long as Blokada_czekaj says.
    EXPECT_TRUE(WaitForBoxes(3, thread)) << "the approval went on while the file was held";
    EXPECT_TRUE(sim::CallsOf(sim::kLineTableHandler).empty()) << "the approval went on while the file was held";
    CloseHandle(other);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(sim::CallsOf(sim::kLineTableHandler).size(), 1u);
    const std::vector<sim::Call> notices = sim::CallsOf(52028);
    ASSERT_GE(notices.size(), 2u) << "the wait and at least one reminder" << Lines(Texts(52028));
    EXPECT_EQ(notices[0].args[2], 512u);
    EXPECT_TRUE(Contains(notices[0].texts[1], "Plik blokady jest otwarty na wyłączność przez inny program"))
        << Escaped(notices[0].texts[1]);
    EXPECT_FALSE(Contains(notices[0].texts[1], "Trwa zatwierdzanie")) << "no workstation is said to approve";
    EXPECT_EQ(notices[1].args[2], 512u);
    EXPECT_TRUE(Contains(notices[1].texts[1], "jest nadal otwarty na wyłączność")) << Escaped(notices[1].texts[1]);
    EXPECT_NE(notices[1].texts[1].find(sim::Utf8ToMazovia(sim::LockFile())), std::string::npos)
        << "the reminder names the file: " << Escaped(notices[1].texts[1]);
    EXPECT_TRUE(Contains(notices[1].texts[1], "kopii zapasowych"));
    EXPECT_TRUE(Contains(notices[1].texts[1], "antywirusowy"));
}

// Damage found after a crash is never silent: each case either gives the
// modes back or names every warehouse left at mode 2, and a damaged file is
// kept aside as evidence.
TEST_F(JournalTest, DamageIsRecoveredOrNamed) {
    struct Case {
        const char* what;
        std::function<std::string(const std::string& journal, const std::string& tag)> damage;
        bool damaged;          // the damage is told, and the file kept aside
        bool firstLineKept;    // the line of position 0 is whole, so record 1 comes back
        bool allBack = false;  // nothing was lost: every mode comes back
        bool dropped = false;  // a line is dropped as not found: the file is kept aside, no damage told
    };
    const Case cases[] = {
        {"cut inside the header", [](const std::string& j, const std::string&) { return j.substr(0, 12); }, true, false},
        {"cut inside the holder's line", [](const std::string& j, const std::string&) { return j.substr(0, 100); },
         true, false},
        {"cut in the first line", [](const std::string& j, const std::string&) { return j.substr(0, kJournalStart + 20); },
         true, false},
        {"cut in a later line",
         [](const std::string& j, const std::string&) { return j.substr(0, kJournalStart + 2 * kLineLength + 15); },
         true, true},
        {"a state byte flipped",
         [](const std::string& j, const std::string&) {
             std::string d = j;
             d[kJournalStart + kLineLength + 26] = '0';
             return d;
         },
         true, true},
        // An editor's doing: the lines' checks and the count say that nothing
        // else changed, so it is read as it was written.
        {"CRLF turned to LF",
         [](const std::string& j, const std::string&) {
             std::string d;
             for (char c : j)
                 if (c != '\r') d += c;
             return d;
         },
         false, true, true},
        {"garbage appended", [](const std::string& j, const std::string&) { return j + "xyz\r\n"; }, true, true},
        {"a line for another record",
         [](const std::string& j, const std::string& tag) {
             return j.substr(0, kJournalStart + kLineLength) + Line(tag, 1, 1, Warehouse(9, 1, 1)) +
                    j.substr(kJournalStart + 2 * kLineLength);
         },
         false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CrashFromTheOwnRecords();
        const std::optional<std::string> journal = Journal();
        ASSERT_TRUE(journal);
        WIN32_FIND_DATAA found;
        const std::string pattern = sim::LockFile() + ".2*";  // the copies: the name and the time
        for (HANDLE h = FindFirstFileA(pattern.c_str(), &found); h != INVALID_HANDLE_VALUE; h = INVALID_HANDLE_VALUE) {
            do DeleteFileA((sim::SharedFolder() + "\\" + found.cFileName).c_str());
            while (FindNextFileA(h, &found));
            FindClose(h);
        }
        SetJournal(c.damage(*journal, TagOf(journal)));
        Restart();
        const std::vector<std::string> texts = Texts(52028);
        ExpectOwnModeOrNamed(own, texts);
        const HANDLE copy = FindFirstFileA(pattern.c_str(), &found);
        const bool copyKept = copy != INVALID_HANDLE_VALUE;
        if (copyKept) FindClose(copy);
        EXPECT_EQ(copyKept, c.damaged || c.dropped) << "a copy of the damaged file beside it" << Lines(texts);
        EXPECT_EQ(Told(texts, "Jego kopię zachowano"), c.damaged) << Lines(texts);
        EXPECT_TRUE(sim::WarehouseProtocolFaults().empty());
        // Valid lines are still applied: warehouse 1 (position 0) comes back
        // unless its own line was damaged.
        if (c.firstLineKept) {
            EXPECT_EQ(ModeAt(0), 0);
        }
        if (c.allBack) {
            EXPECT_EQ(Modes(), ownModes);
            EXPECT_EQ(PendingLines(), 0);
        }
        // While they are still at mode 2, the next start names them again.
        Restart();
        ExpectOwnModeOrNamed(own, Texts(52028));
    }
}

// The count at the end of the holder's line: '\0' NNNN ' ' CCCCCCCC.
constexpr size_t kCountAt = 22 + 144;
std::string WithCount(std::string journal, int lines) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04X", lines);
    char field[16];
    std::snprintf(field, sizeof field, "%s %08X", digits, Fnv(digits));
    journal[kCountAt] = '\0';
    journal.replace(kCountAt + 1, 13, field);
    return journal;
}

// The holder's line as 1.2.0 and 1.1.0 write it: no count, blank-padded.
std::string WithoutCount(std::string journal) {
    journal.replace(kCountAt, 14, 14, ' ');
    return journal;
}

// Deletes the copies of the lock file kept aside; whether there were any.
bool CopiesKept() {
    WIN32_FIND_DATAA found;
    const std::string pattern = sim::LockFile() + ".2*";  // the copies: the name and the time
    bool any = false;
    for (HANDLE h = FindFirstFileA(pattern.c_str(), &found); h != INVALID_HANDLE_VALUE; h = INVALID_HANDLE_VALUE) {
        do any = DeleteFileA((sim::SharedFolder() + "\\" + found.cFileName).c_str()) || any;
        while (FindNextFileA(h, &found));
        FindClose(h);
    }
    return any;
}

// Every cut of a lock file left by a crash, at every byte: a cut at a line's
// end or right after the holder's line is found as a cut inside a line is,
// since the holder's line says how many lines follow. Each is told as damage,
// with a copy kept and the warehouses at mode 2 that got nothing back named
// (exactly those whose lines were cut off), and named again at the next start.
TEST_F(JournalTest, EveryCutIsToldWithTheWarehousesItLeftAtModeTwo) {
    CrashFromTheOwnRecords();
    const std::string journal = *Journal();
    ASSERT_EQ(journal.size(), kJournalStart + 4 * kLineLength);
    ASSERT_EQ(journal, WithCount(journal, 4)) << "the holder's line counts the four lines";
    const std::vector<WarehouseBytes> crashed = sim::WarehouseRecords();
    const int positions[] = {0, 1, 3, 4};  // of the four lines, in order
    CopiesKept();
    for (size_t cut = 1; cut <= journal.size(); ++cut) {
        SCOPED_TRACE("cut at byte " + std::to_string(cut));
        const bool atLineEnd = cut >= kJournalStart && (cut - kJournalStart) % kLineLength == 0;
        sim::SetWarehouseRecords(crashed);
        SetJournal(journal.substr(0, cut));
        Restart();
        const std::vector<std::string> texts = Texts(52028);
        const size_t whole = cut < kJournalStart ? 0 : (cut - kJournalStart) / kLineLength;
        std::string left, leftUnknown;  // the records at mode 2 whose lines are gone, from 1
        for (size_t i = 0; i < 4; ++i) {
            const int p = positions[i];
            EXPECT_EQ(ModeAt(p), i < whole ? ownModes[p] : 2) << "record " << p + 1;
            if (i < whole) continue;
            left += (left.empty() ? "" : ", ") + std::to_string(p + 1);
            leftUnknown += (leftUnknown.empty() ? "" : ", ") + std::to_string(p + 1) + ": nieznany";
        }
        if (cut == journal.size()) {
            EXPECT_FALSE(Told(texts, "uszkodzony")) << Lines(texts);
            EXPECT_FALSE(CopiesKept());
            continue;
        }
        EXPECT_TRUE(Told(texts, "jest uszkodzony")) << Lines(texts);
        EXPECT_TRUE(Told(texts, ("licząc od 1): " + left + ".").c_str())) << Lines(texts);
        if (cut >= kJournalStart) {
            const std::string missing = "brakuje wierszy: " + std::to_string(4 - whole) + " z 4";
            EXPECT_TRUE(Told(texts, missing.c_str())) << Lines(texts);
        }
        EXPECT_TRUE(CopiesKept());
        if (!atLineEnd) continue;
        Restart();
        EXPECT_TRUE(Told(Texts(52028), ("od 1: zapisany tryb własny):\n" + leftUnknown + "\n").c_str()))
            << Lines(Texts(52028));
    }
}

// What the count tells apart: a file that holds more lines than it counts
// (a power cut kept a line and lost its count, or an earlier version wrote
// it) is read whole, with no alarm; a repeated line gives its mode back once
// and is told with its true figures; a count whose check fails is damage.
TEST_F(JournalTest, TheCountAgainstTheLinesTellsTheTruth) {
    struct Case {
        const char* what;
        std::function<std::string(const std::string& journal)> change;
        const char* told;      // the damage, as told; nullptr: none
        std::vector<int16_t> modes;
    };
    const Case cases[] = {
        {"the last line past the count", [](const std::string& j) { return WithCount(j, 3); }, nullptr,
         {0, 1, 7, -1, 2}},
        {"no count: an earlier version's holder", [](const std::string& j) { return WithoutCount(j); }, nullptr,
         {0, 1, 7, -1, 2}},
        {"an earlier version's holder whose text runs to its end",
         [](const std::string& j) {
             std::string d = j;
             d.replace(24, 156, 156, 'x');
             return d;
         },
         nullptr, {0, 1, 7, -1, 2}},
        {"a line repeated past the count",
         [](const std::string& j) { return j + j.substr(kJournalStart + kLineLength, kLineLength); },
         "powtórzonych wierszy: 1", {0, 1, 7, -1, 2}},
        {"a line repeated over another",
         [](const std::string& j) {
             std::string d = j;
             d.replace(kJournalStart + 2 * kLineLength, kLineLength, j.substr(kJournalStart, kLineLength));
             return d;
         },
         "powtórzonych wierszy: 1", {0, 1, 7, 2, 2}},
        {"a count whose check fails",
         [](const std::string& j) {
             std::string d = j;
             d[kCountAt + 4] = '3';
             return d;
         },
         "uszkodzona liczba wierszy", {0, 1, 7, -1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CrashFromTheOwnRecords();
        SetJournal(c.change(*Journal()));
        CopiesKept();
        Restart();
        const std::vector<std::string> texts = Texts(52028);
        EXPECT_EQ(Modes(), c.modes);
        EXPECT_EQ(Told(texts, "Jego kopię zachowano"), c.told != nullptr) << Lines(texts);
        EXPECT_EQ(CopiesKept(), c.told != nullptr);
        if (c.told) {
            EXPECT_TRUE(Told(texts, c.told)) << Lines(texts);
        }
        EXPECT_FALSE(Told(texts, "mają nadal tryb 2")) << "a mode given back is not named as still at 2" << Lines(texts);
        EXPECT_EQ(PendingLines(), Modes()[3] == 2 ? 1 : 0) << "only record 4, whose line was overwritten, stays named";
        Restart();
        EXPECT_FALSE(Told(Texts(52028), "Jego kopię zachowano")) << "told once" << Lines(Texts(52028));
    }
}

// A lock file that is no journal of this version after a crash (another
// header, too long): it is left alone and no approval overrides, and the
// first start's message names the warehouses at mode 2 now, which a walk that
// writes nothing found; approvals after it walk nothing.
TEST_F(JournalTest, AnUnusableLockFileNamesTheWarehousesAtModeTwo) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"another header", "Zapis magazynow\r\n"},
        {"more than 16 KB", std::string(kHeader) + std::string(17000, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CrashFromTheOwnRecords();
        SetJournal(c.bytes);
        Restart();
        EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2}));
        EXPECT_TRUE(sim::CallsOf(52287).empty()) << "the look writes no record";
        EXPECT_TRUE(Told(Texts(52028), "nie jest plikiem blokady")) << Lines(Texts(52028));
        EXPECT_TRUE(Told(Texts(52028), "licząc od 1): 1, 2, 4, 5.")) << Lines(Texts(52028));
        sim::ClearCalls();
        EXPECT_EQ(ApproveSeeingModes(), (std::vector<int16_t>{2, 2, 7, 2, 2}));
        EXPECT_TRUE(sim::CallsOf(50516).empty()) << "no walk in an approval";
        EXPECT_TRUE(Told(Texts(52028), "nie jest plikiem blokady")) << Lines(Texts(52028));
        EXPECT_EQ(*Journal(), c.bytes) << "left alone";
    }
}

// Records swapped, removed or inserted between a crash and the next start:
// each is found by its fingerprint; a record that is gone is named.
TEST_F(JournalTest, RecordsAreFoundWhereverTheyStandNow) {
    struct Case {
        const char* what;
        std::function<std::vector<WarehouseBytes>(std::vector<WarehouseBytes>)> change;
        std::function<std::vector<int16_t>()> expected;
        const char* named;
    };
    const WarehouseBytes inserted = Warehouse(7, 1, 2);
    const Case cases[] = {
        {"swapped", [](std::vector<WarehouseBytes> r) { std::swap(r[0], r[1]); return r; },
         [] { return std::vector<int16_t>{1, 0, 7, -1, 2}; }, nullptr},
        {"removed", [](std::vector<WarehouseBytes> r) { r.erase(r.begin() + 1); return r; },
         [] { return std::vector<int16_t>{0, 7, -1, 2}; }, "2: 1"},
        {"a mode set by hand since",
         [](std::vector<WarehouseBytes> r) { r[1] = WithMode(r[1], 5); return r; },
         [] { return std::vector<int16_t>{0, 5, 7, -1, 2}; }, nullptr},
        {"inserted", [&](std::vector<WarehouseBytes> r) { r.insert(r.begin(), inserted); return r; },
         [] { return std::vector<int16_t>{2, 0, 1, 7, -1, 2}; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CrashFromTheOwnRecords();
        sim::SetWarehouseRecords(c.change(sim::WarehouseRecords()));
        Restart();
        EXPECT_EQ(Modes(), c.expected());
        if (c.named) {
            EXPECT_TRUE(Told(Texts(52028), c.named)) << Lines(Texts(52028));
        }
        EXPECT_EQ(PendingLines(), 0);
    }
}

// A record removed after a crash, another warehouse at mode 2 in its place:
// the saved mode is told once as not found, by where its record stood then
// and its mode, never as the mode of the record there now, which keeps its
// mode 2. That record may be the same one, changed: it is named at each start
// where it stands now, its mode unknown, until it is no longer at mode 2.
TEST_F(JournalTest, ARecordThatCannotBeFoundIsNeverNamedByAPlaceItNoLongerHolds) {
    CrashFromTheOwnRecords();
    std::vector<WarehouseBytes> records = sim::WarehouseRecords();
    const WarehouseBytes other = Warehouse(8, 1, 2);
    records[1] = other;
    sim::SetWarehouseRecords(records);
    Restart();
    EXPECT_EQ(Modes(), (std::vector<int16_t>{0, 2, 7, -1, 2})) << "the other warehouse keeps its mode 2";
    std::vector<std::string> texts = Texts(52028);
    EXPECT_TRUE(Told(texts, "rekord w chwili zatwierdzania, licząc od 1: tryb własny):\n2: 1\n")) << Lines(texts);
    EXPECT_TRUE(Told(texts, "może być innym magazynem")) << Lines(texts);
    EXPECT_TRUE(Told(texts, "Tryb 2 mają teraz rekordy na tych miejscach (licząc od 1): 2;")) << Lines(texts);
    EXPECT_TRUE(Told(texts, "Zapis zachowano w pliku")) << Lines(texts);

    // The record moves: it is named where it stands, with no mode to set.
    records = sim::WarehouseRecords();
    std::swap(records[1], records[4]);
    sim::SetWarehouseRecords(records);
    for (int start = 0; start < 2; ++start) {
        Restart();
        texts = Texts(52028);
        EXPECT_FALSE(Told(texts, "2: 1")) << Lines(texts);
        EXPECT_TRUE(Told(texts, "zapisany tryb własny):\n5: nieznany\n")) << Lines(texts);
        EXPECT_EQ(Modes(), (std::vector<int16_t>{0, 2, 7, -1, 2}));
    }
    // Its mode set by hand: nothing more to say.
    records[4] = WithMode(records[4], 0);
    sim::SetWarehouseRecords(records);
    Restart();
    EXPECT_TRUE(Texts(52028).empty()) << Lines(Texts(52028));
    EXPECT_EQ(PendingLines(), 0);
}

// A record removed by someone during the approval: the give-back finds the
// others by their fingerprints, so no warehouse gets another's mode, and the
// missing one is named.
TEST_F(JournalTest, ARecordRemovedDuringTheApprovalTakesNoOthersMode) {
    AttachAndSetUp();
    sim::ClearCalls();
    sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call& c) -> uint32_t {
        std::vector<WarehouseBytes> records = sim::WarehouseRecords();
        records.erase(records.begin() + 1);
        sim::SetWarehouseRecords(records);
        return sim::AreaAnswer(c);
    });
    Approve();
    sim::SetBehaviour(sim::kLineTableHandler, nullptr);
    EXPECT_EQ(Modes(), (std::vector<int16_t>{0, 7, -1, 2}));
    EXPECT_TRUE(Told(Texts(52028), "2: 1")) << Lines(Texts(52028));
}

// A journal of other data in a shared lock folder: a set-up and an approval
// leave its lines as they are, and say so once; the owner recovers them.
TEST_F(JournalTest, AnotherDataSetsJournalIsLeftToItsOwner) {
    AttachAndSetUp();
    ApproveAndDie();
    const std::optional<std::string> journal = Journal();
    const std::string theirs = "0BADF00D";
    std::string foreign = journal->substr(0, kJournalStart) + FullLines(theirs);
    SetJournal(foreign);
    sim::SetWarehouseRecords(own);
    Restart();
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_TRUE(Told(Texts(52028), "na innych danych")) << Lines(Texts(52028));
    EXPECT_EQ(PendingLines(), 4) << "their lines stay";
    sim::ClearCalls();
    const std::vector<int16_t> duringHandler = ApproveSeeingModes();
    EXPECT_EQ(duringHandler, (std::vector<int16_t>{2, 2, 7, 2, 2})) << "this data's own approval overrides";
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(PendingLines(), 4);
    EXPECT_TRUE(LinesOf(Journal()).find(FullLines(theirs)) != std::string::npos);
    EXPECT_EQ(sim::CallsOf(52028).size(), 1u) << "told once per load" << Lines(Texts(52028));
    // Further approvals fill the slots this data's lines left, never theirs.
    const size_t length = Journal()->size();
    Approve();
    Approve();
    EXPECT_EQ(Journal()->size(), length);
    EXPECT_EQ(PendingLines(), 4);
    EXPECT_EQ(LinesOf(Journal()).substr(0, 4 * kLineLength), FullLines(theirs));
}

// The host names no warehouse file, so nothing tells these data from others
// that share the lock folder: a journal left behind is not given back, but
// kept, and every mode in it is named at each start.
TEST_F(JournalTest, AJournalNobodyCanShowToBeTheseDatasIsKeptAndNamed) {
    sim::SetWarehouseFileName("");
    AttachAndSetUp();
    ApproveAndDie();
    EXPECT_EQ(TagOf(Journal()), "00000000");
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        Restart();
        EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2}));
        EXPECT_EQ(PendingLines(), 4);
        EXPECT_TRUE(Told(Texts(52028), "nie wiadomo, czy to zapis tych danych")) << Lines(Texts(52028));
        EXPECT_TRUE(Told(Texts(52028), "1: 0, 2: 1, 4: -1, 5: 2")) << Lines(Texts(52028));
    }
}

// A recovery that cannot open the warehouse file names every mode it could
// not give back, keeps the journal, and gives them back at the next start.
TEST_F(JournalTest, RecoveryThatCannotOpenTheFileNamesAndKeepsTheModes) {
    AttachAndSetUp();
    ApproveAndDie();
    sim::FailWarehouseOpen(true);
    Restart();
    EXPECT_EQ(PendingLines(), 4);
    ASSERT_EQ(Texts(52028).size(), 1u) << Lines(Texts(52028));
    EXPECT_NE(Texts(52028)[0].find(kTryAgain), std::string::npos);
    EXPECT_TRUE(Told(Texts(52028), "1: 0, 2: 1, 4: -1, 5: 2")) << Lines(Texts(52028));
    sim::FailWarehouseOpen(false);
    Restart();
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(PendingLines(), 0);
}

// A restore whose write of a record fails names that warehouse besides the
// host's own error box; the next start gives its mode back.
TEST_F(JournalTest, ARestoreWriteThatFailsNamesTheWarehouse) {
    AttachAndSetUp();
    sim::ClearCalls();
    sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call& c) -> uint32_t {
        sim::FailWarehouseWritesAt({1});
        return sim::AreaAnswer(c);
    });
    Approve();
    sim::SetBehaviour(sim::kLineTableHandler, nullptr);
    sim::FailWarehouseWritesAt({});
    EXPECT_EQ(Modes(), (std::vector<int16_t>{0, 2, 7, -1, 2}));
    EXPECT_TRUE(Told(Texts(52028), "Błąd odczytu lub zapisu magazynu")) << Lines(Texts(52028));
    EXPECT_TRUE(Told(Texts(52028), "Nie udało się przywrócić własnych trybów")) << Lines(Texts(52028));
    EXPECT_TRUE(Told(Texts(52028), "2: 1")) << Lines(Texts(52028));
    EXPECT_EQ(PendingLines(), 1);
    Restart();
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(PendingLines(), 0);
}

// A read-only lock file with a journal is still locked and read: its modes
// come back, no approval overrides, and the user is told once.
TEST_F(JournalTest, AReadOnlyLockFileIsStillReadForItsJournal) {
    AttachAndSetUp();
    ApproveAndDie();
    SetFileAttributesA(sim::LockFile().c_str(), FILE_ATTRIBUTE_READONLY);
    Restart();
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_TRUE(Told(Texts(52028), "1: 0, 2: 1, 4: -1, 5: 2")) << Lines(Texts(52028));
    EXPECT_TRUE(Told(Texts(52028), "tylko do odczytu"));
    sim::ClearCalls();
    const std::vector<int16_t> duringHandler = ApproveSeeingModes();
    SetFileAttributesA(sim::LockFile().c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(duringHandler, ownModes) << "no override without a journal that can be written";
    EXPECT_FALSE(Told(Texts(52028), "Dopóki wtyczka nie może w nim zapisywać")) << "explained once per load";
}

// A read-only lock file's journal is given back once, and never again over
// a mode a user set since: a note beside it says what was given back, and
// while the lock file is unchanged, its lines are settled by the note. Each
// start says that the file must be made writable; once it is, its lines are
// marked given back and approvals override again. Where no note can be
// written, nothing is given back: the saved modes are named at each start.
TEST_F(JournalTest, AReadOnlyLockFileIsGivenBackOnceAndNeverOverALatersMode) {
    const std::string lock = sim::LockFile(), note = lock + ".przywrocone";
    for (const bool noteWritable : {true, false}) {
        SCOPED_TRACE(noteWritable ? "the note can be written" : "no note can be written");
        CrashFromTheOwnRecords();
        DeleteFileA(note.c_str());
        if (!noteWritable) CreateDirectoryA(note.c_str(), nullptr);
        SetFileAttributesA(lock.c_str(), FILE_ATTRIBUTE_READONLY);
        const std::string before = *Journal();
        Restart();
        if (noteWritable) {
            EXPECT_EQ(Modes(), ownModes);
            EXPECT_TRUE(Told(Texts(52028), "Przywrócono własne tryby")) << Lines(Texts(52028));
            EXPECT_TRUE(Told(Texts(52028), "1: 0, 2: 1, 4: -1, 5: 2")) << Lines(Texts(52028));
        } else {
            EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2})) << "nothing given back that could come back twice";
            EXPECT_TRUE(Told(Texts(52028), "nie może obok niego zapisać pliku")) << Lines(Texts(52028));
            EXPECT_TRUE(Told(Texts(52028), "1: 0, 2: 1, 4: -1, 5: 2")) << Lines(Texts(52028));
            EXPECT_TRUE(Told(Texts(52028), note.c_str())) << Lines(Texts(52028));
        }
        EXPECT_EQ(*Journal(), before) << "the read-only file is not written";
        // A user sets warehouse 1 to mode 2 deliberately, and the program starts again, and approves.
        std::vector<WarehouseBytes> records = sim::WarehouseRecords();
        records[0] = WithMode(records[0], 2);
        sim::SetWarehouseRecords(records);
        const std::vector<int16_t> set = Modes();
        for (int start = 0; start < 2; ++start) {
            Restart();
            EXPECT_EQ(Modes(), set) << "start " << start;
            EXPECT_FALSE(Told(Texts(52028), "Przywrócono")) << Lines(Texts(52028));
            EXPECT_TRUE(Told(Texts(52028), "tylko do odczytu")) << Lines(Texts(52028));
            EXPECT_TRUE(Told(Texts(52028), lock.c_str())) << "with its path" << Lines(Texts(52028));
            sim::ClearCalls();
            EXPECT_EQ(ApproveSeeingModes(), set) << "no override";
            EXPECT_EQ(Modes(), set);
        }
        // Made writable: the lines the note holds are marked given back,
        // nothing else changes, and approvals override again.
        SetFileAttributesA(lock.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryA(note.c_str());
        Restart();
        if (noteWritable) {
            EXPECT_EQ(Modes(), set);
            EXPECT_TRUE(Texts(52028).empty()) << Lines(Texts(52028));
        } else {
            // Given back now, once; warehouse 1's mode 2 was still the crash's.
            EXPECT_EQ(Modes(), ownModes);
            EXPECT_TRUE(Told(Texts(52028), "Przywrócono własne tryby")) << Lines(Texts(52028));
        }
        const std::vector<int16_t> writable = Modes();
        EXPECT_EQ(PendingLines(), 0);
        sim::ClearCalls();
        EXPECT_EQ(ApproveSeeingModes(), (std::vector<int16_t>{2, 2, 7, 2, 2}));
        EXPECT_EQ(Modes(), writable);
        Restart();
        EXPECT_TRUE(Texts(52028).empty()) << Lines(Texts(52028));
    }
}

// A lock file that cannot be opened at all (a folder in its place, a path too
// long): told once per load with its whole path; approvals go without the override.
TEST_F(JournalTest, ALockFileThatCannotBeOpenedIsToldOnceWithItsPath) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<std::string()> shown;
    };
    const std::string longFolder = "C:\\" + std::string(250, 'd');
    const Case cases[] = {
        {"a folder in its place", [] { CreateDirectoryA(sim::LockFile().c_str(), nullptr); },
         [] { return sim::LockFile(); }},
        {"a path too long",
         [&] { sim::SetIniValue(kFile, kSection, "Katalog_wspolny", longFolder); },
         [&] { return longFolder + "\\MinusGrupy.lck"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        Restart();
        const std::vector<std::string> texts = Texts(52028);
        EXPECT_TRUE(Told(texts, "Nie mogę otworzyć pliku blokady")) << Lines(texts);
        EXPECT_TRUE(Told(texts, c.shown().c_str())) << Lines(texts);
        sim::ClearCalls();
        const std::vector<int16_t> duringHandler = ApproveSeeingModes();
        EXPECT_EQ(duringHandler, ownModes);
        EXPECT_EQ(Modes(), ownModes);
        EXPECT_FALSE(Told(Texts(52028), "Nie mogę otworzyć pliku blokady")) << "told once per load";
        RemoveDirectoryA(sim::LockFile().c_str());
        sim::SetIniValue(kFile, kSection, "Katalog_wspolny", sim::SharedFolder());
    }
}

// Where the lock file lies: the named folder; by default beside the warehouse
// file the host names; beside the plug-in when the host names no usable file.
TEST_F(JournalTest, LockFileLivesInTheNamedFolderBesideTheDataOrBesideThePlugin) {
    // The plug-in's file in a folder of this test's own: a lock file beside
    // the program's own plug-in would be another place to every test program
    // that starts meanwhile.
    const std::string pluginFolder = sim::SharedFolder() + "\\wtyczka\\";
    CreateDirectoryA(pluginFolder.c_str(), nullptr);
    sim::ScriptPluginFileName(pluginFolder + "MinusGrupy.dll");
    const std::string dataFolder = sim::SharedFolder() + "\\dane";
    CreateDirectoryA(dataFolder.c_str(), nullptr);
    { std::ofstream(dataFolder + "\\W3.DAT") << "x"; }
    struct Case {
        const char* what;
        std::optional<std::string> folder;
        std::string dataFile;
        std::string expected;
    };
    const Case cases[] = {
        {"named folder", sim::SharedFolder(), dataFolder + "\\W3.DAT", sim::SharedFolder() + "\\MinusGrupy.lck"},
        {"named with a closing backslash", sim::SharedFolder() + "\\", dataFolder + "\\W3.DAT",
         sim::SharedFolder() + "\\MinusGrupy.lck"},
        {"beside the data", std::nullopt, dataFolder + "\\W3.DAT", dataFolder + "\\MinusGrupy.lck"},
        {"no file named", std::nullopt, "", pluginFolder + "MinusGrupy.lck"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.folder)
            sim::SetIniValue(kFile, kSection, "Katalog_wspolny", *c.folder);
        else
            sim::EraseIniValue(kFile, kSection, "Katalog_wspolny");
        sim::SetWarehouseFileName(c.dataFile);
        DeleteFileA(c.expected.c_str());
        Restart();
        Approve();
        EXPECT_NE(GetFileAttributesA(c.expected.c_str()), INVALID_FILE_ATTRIBUTES) << c.expected;
        DeleteFileA(c.expected.c_str());
    }
    plugin.Unload();
    RemoveDirectoryA(pluginFolder.c_str());
    sim::SetIniValue(kFile, kSection, "Katalog_wspolny", sim::SharedFolder());
}

// The host hands the warehouse file's name in bytes of its own code page:
// the system's ANSI one or Mazovia. The name is read in the first of the two
// that names an existing file, ANSI first, and the lock file lies beside that
// file; a name that names no file in either lies beside the plug-in, and the
// set-up says so. The two folders' names differ only in how the same three
// bytes read: "Żół" in Mazovia, in the ANSI code page something else.
TEST_F(JournalTest, WarehouseFileNameIsReadInTheCodePageThatNamesAFile) {
    // The plug-in's file in a folder of this test's own, which no other test's lock file shares.
    const std::wstring pluginFolder = sim::Wide(sim::SharedFolder()) + L"\\wtyczka";
    ASSERT_TRUE(CreateDirectoryW(pluginFolder.c_str(), nullptr));
    sim::ScriptPluginFileName(sim::SharedFolder() + "\\wtyczka\\MinusGrupy.dll");
    const std::string bytes = "\xA1\xA2\x92";
    const std::string name = sim::SharedFolder() + "\\Firma " + bytes + "w\\W3.DAT";
    const std::wstring shared = sim::Wide(sim::SharedFolder());
    const std::wstring inMazovia = shared + L"\\Firma \u017B\u00F3\u0142w";
    const std::wstring inAnsi = shared + L"\\Firma " + sim::WideFrom(bytes, CP_ACP) + L"w";
    ASSERT_NE(inMazovia, inAnsi);
    for (const std::wstring& folder : {inMazovia, inAnsi}) ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const auto place = [](const std::wstring& folder, const wchar_t* file) { return folder + L"\\" + file; };
    struct Case {
        const char* what;
        std::string name;
        std::vector<std::wstring> dataFiles;
        std::wstring lockFolder;
        std::string told;  // the set-up's notice (its start), or "" for none
    };
    const Case cases[] = {
        {"in Mazovia", name, {place(inMazovia, L"W3.DAT")}, inMazovia, ""},
        {"in ANSI, which is tried first", name, {place(inMazovia, L"W3.DAT"), place(inAnsi, L"W3.DAT")}, inAnsi, ""},
        {"naming no file in either", name, {}, pluginFolder,
         "Nie ma pliku magazynów, który podał program:\n" + sim::SharedFolder() + "\\Firma "},
        {"no name", "", {}, pluginFolder, "Nie ma pliku magazynów, który podał program:\n(program nie podał nazwy)"},
    };
    sim::EraseIniValue(kFile, kSection, "Katalog_wspolny");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::wstring& folder : {inMazovia, inAnsi}) DeleteFileW(place(folder, L"W3.DAT").c_str());
        for (const std::wstring& file : c.dataFiles) {
            const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            CloseHandle(h);
        }
        sim::SetWarehouseFileName(c.name);
        const std::wstring lock = place(c.lockFolder, L"MinusGrupy.lck");
        Restart();
        if (!c.told.empty()) {
            EXPECT_TRUE(Told(Texts(52028), c.told.c_str())) << Lines(Texts(52028));
            EXPECT_TRUE(Told(Texts(52028), sim::Utf8(pluginFolder).c_str())) << Lines(Texts(52028));
        } else {
            EXPECT_FALSE(Told(Texts(52028), "Nie ma pliku magazynów")) << Lines(Texts(52028));
        }
        EXPECT_FALSE(Told(Texts(52028), "Nie mogę otworzyć pliku blokady")) << Lines(Texts(52028));
        EXPECT_EQ(ApproveSeeingModes(), (std::vector<int16_t>{2, 2, 7, 2, 2})) << "the approval overrides";
        EXPECT_NE(GetFileAttributesW(lock.c_str()), INVALID_FILE_ATTRIBUTES) << sim::Utf8(lock);
        for (const std::wstring& folder : {inMazovia, inAnsi, pluginFolder}) {
            if (folder == c.lockFolder) continue;
            EXPECT_EQ(GetFileAttributesW(place(folder, L"MinusGrupy.lck").c_str()), INVALID_FILE_ATTRIBUTES)
                << "no lock file in " << sim::Utf8(folder);
        }
        DeleteFileW(lock.c_str());
    }
    plugin.Unload();
    for (const std::wstring& folder : {inMazovia, inAnsi}) {
        DeleteFileW(place(folder, L"W3.DAT").c_str());
        DeleteFileW(place(folder, L"MinusGrupy.lck").c_str());
        RemoveDirectoryW(folder.c_str());
    }
    RemoveDirectoryW(pluginFolder.c_str());
    sim::SetIniValue(kFile, kSection, "Katalog_wspolny", sim::SharedFolder());
}

// The value an earlier version left in wtyczki.ini: recovered once when the
// whole value is well-formed, then cleared; otherwise cleared untouched, and
// the user is told. Every warehouse starts at 2.
TEST_F(JournalTest, EarlierVersionsValueIsRecoveredOnceWhenWellFormed) {
    struct Case {
        const char* what;
        std::optional<std::string> value;
        std::vector<int16_t> expected;
        bool unreadable;
    } cases[] = {
        {"no value", std::nullopt, {2, 2, 2, 2, 2}, false},
        {"empty", std::string(""), {2, 2, 2, 2, 2}, false},
        {"two modes", std::string("1:000009010008"), {9, 8, 2, 2, 2}, false},
        {"lower case", std::string("1:03ffff"), {2, 2, 2, -1, 2}, false},
        {"position past the file", std::string("1:090001"), {2, 2, 2, 2, 2}, false},
        {"garbage", std::string("Zapis magazynow"), {2, 2, 2, 2, 2}, true},
        {"prefix only", std::string("1:"), {2, 2, 2, 2, 2}, true},
        {"other prefix", std::string("2:000001"), {2, 2, 2, 2, 2}, true},
        {"readable part only", std::string("1:000009010008??0107"), {2, 2, 2, 2, 2}, true},
        {"trailing partial entry", std::string("1:0000090100"), {2, 2, 2, 2, 2}, true},
        {"position out of range", std::string("1:00800001017FFF"), {2, 2, 2, 2, 2}, true},
        {"repeated position", std::string("1:010005010006"), {2, 2, 2, 2, 2}, true},
        {"much too long", "1:" + std::string(2000, '0'), {2, 2, 2, 2, 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SetWarehouseRecords({Warehouse(0, 1, 2), Warehouse(1, 1, 2), Warehouse(2, 1, 2), Warehouse(3, 1, 2),
                                  Warehouse(4, 1, 2)});
        if (c.value)
            sim::SetIniValue(kFile, kSection, kLegacyKey, *c.value);
        else
            sim::EraseIniValue(kFile, kSection, kLegacyKey);
        Restart();
        EXPECT_EQ(Modes(), c.expected);
        bool toldUnreadable = false;
        for (const std::string& t : Texts(52028)) toldUnreadable |= Contains(t, "jest nieczytelna");
        EXPECT_EQ(toldUnreadable, c.unreadable);
        if (c.value) {
            EXPECT_EQ(sim::IniValue(kFile, kSection, kLegacyKey), std::optional<std::string>(""));
        }
        EXPECT_TRUE(sim::WarehouseProtocolFaults().empty());

        Restart();
        EXPECT_TRUE(sim::CallsOf(52287).empty()) << "once only";
    }
}

// An earlier version's value whose recovery ends at a failed read or write
// keeps, in the same form, what could not be given back.
TEST_F(JournalTest, EarlierVersionsValueKeepsWhatCouldNotComeBack) {
    sim::SetWarehouseRecords({Warehouse(0, 1, 2), Warehouse(1, 1, 2), Warehouse(2, 1, 2)});
    sim::SetIniValue(kFile, kSection, kLegacyKey, "1:000000010001020005");
    sim::FailWarehouseReadAt(1);
    Restart();
    EXPECT_EQ(Modes(), (std::vector<int16_t>{0, 2, 2}));
    EXPECT_EQ(sim::IniValue(kFile, kSection, kLegacyKey), std::optional<std::string>("1:010001020005"));
    ASSERT_FALSE(sim::CallsOf(52028).empty());
    EXPECT_NE(Texts(52028).back().find(kTryAgain), std::string::npos);

    sim::FailWarehouseReadAt(-1);
    Restart();
    EXPECT_EQ(Modes(), (std::vector<int16_t>{0, 1, 5}));
    EXPECT_EQ(sim::IniValue(kFile, kSection, kLegacyKey), std::optional<std::string>(""));
}

// The lock file's journal and an earlier version's value at one start: both
// are taken, each on its own; a position the journal has given back is no
// repeat that would make the earlier value unreadable.
TEST_F(JournalTest, JournalAndEarlierVersionsValueAtOneStart) {
    AttachAndSetUp();
    ApproveAndDie();
    sim::SetIniValue(kFile, kSection, kLegacyKey, "1:000009");
    Restart();
    EXPECT_EQ(Modes(), ownModes) << "position 0 has its own mode again, so the earlier value leaves it";
    EXPECT_EQ(PendingLines(), 0);
    EXPECT_EQ(sim::IniValue(kFile, kSection, kLegacyKey), std::optional<std::string>(""));
    for (const std::string& text : Texts(52028))
        EXPECT_EQ(text.find(sim::Utf8ToMazovia("nieczytelna")), std::string::npos) << Escaped(text);
}

// The places an earlier version or setting left a journal in: the plug-in's
// own folder (1.0.0's default), the data folder (1.1.0's), a folder that
// Katalog_wspolny named then. The data lie in a folder of their own, and the
// plug-in's file in another.
class EarlierPlacesTest : public JournalTest {
protected:
    void SetUp() override {
        JournalTest::SetUp();
        pluginFolder = sim::SharedFolder() + "\\wtyczka";
        dataFolder = sim::SharedFolder() + "\\dane";
        otherFolder = sim::SharedFolder() + "\\inny";
        for (const std::string& f : {pluginFolder, dataFolder, otherFolder}) CreateDirectoryA(f.c_str(), nullptr);
        { std::ofstream(dataFolder + "\\W3.DAT") << "x"; }
        sim::ScriptPluginFileName(pluginFolder + "\\MinusGrupy.dll");
        sim::SetWarehouseFileName(dataFolder + "\\W3.DAT");
    }
    void TearDown() override {
        WIN32_FIND_DATAA note;
        const HANDLE notes = FindFirstFileA((sim::SharedFolder() + "\\MinusGrupy.dane.*").c_str(), &note);
        for (bool more = notes != INVALID_HANDLE_VALUE; more; more = FindNextFileA(notes, &note))
            DeleteFileA((sim::SharedFolder() + "\\" + note.cFileName).c_str());
        if (notes != INVALID_HANDLE_VALUE) FindClose(notes);
        for (const std::string& f : {pluginFolder, dataFolder, otherFolder}) {
            WIN32_FIND_DATAA found;
            const HANDLE h = FindFirstFileA((f + "\\*").c_str(), &found);
            for (bool more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &found))
                DeleteFileA((f + "\\" + found.cFileName).c_str());
            if (h != INVALID_HANDLE_VALUE) FindClose(h);
            RemoveDirectoryA(f.c_str());
        }
        JournalTest::TearDown();
    }
    // A line of any data kept in this version's form in the lock file of a
    // Katalog_wspolny folder: the 1.0.0 line of record 1 given back at a start
    // whose write of record 1 fails, so record 1 stays at mode 2 with the line
    // that explains it. The lock file as that start left it.
    std::optional<std::string> KeepALineOfAnyData() {
        sim::SetIniValue(kFile, kSection, "Katalog_wspolny", otherFolder);
        WriteFileAt(LockIn(otherFolder), kEarlierHeader + EarlierLine(0, 0, own[0]));
        sim::SetWarehouseRecords({WithMode(own[0], 2), own[1], own[2], own[3], own[4]});
        sim::FailWarehouseWritesAt({0});
        Restart();
        sim::FailWarehouseWritesAt({});
        EXPECT_EQ(ModeAt(0), 2);
        std::optional<std::string> kept = FileAt(LockIn(otherFolder));
        EXPECT_TRUE(kept && kept->compare(0, 22, kHeader) == 0);
        EXPECT_EQ(LinesOf(kept), Line("00000000", 0, 0, own[0])) << "this version's form, no data tag";
        return kept;
    }
    // The warehouses as an approval left them that died in the host's handler.
    void LeftAtModeTwo() { sim::SetWarehouseRecords({WithMode(own[0], 2), WithMode(own[1], 2), own[2], WithMode(own[3], 2), own[4]}); }
    std::string EarlierJournal() const {
        return kEarlierHeader + EarlierLine(0, 0, own[0]) + EarlierLine(1, 1, own[1]) + EarlierLine(3, -1, own[3]) +
               EarlierLine(4, 2, own[4]);
    }
    std::string LockIn(const std::string& folder) const { return folder + "\\MinusGrupy.lck"; }
    std::string pluginFolder, dataFolder, otherFolder;
};

// An approval died under each earlier version and layout; then only the DLL
// is replaced. The new version's first start gives every warehouse its own
// mode back, tells which, and leaves nothing still to be given back in any
// place: a 1.0.0 file that held nothing else is cut to nothing, as 1.0.0
// leaves it, so that a workstation still at 1.0.0 goes on with it.
TEST_F(EarlierPlacesTest, AnUpdateFromEveryEarlierVersionAndLayoutGivesTheModesBack) {
    struct Case {
        const char* what;
        std::optional<std::string> folderBefore;  // Katalog_wspolny when the approval died
        std::optional<std::string> folderAfter;   // and at the new version's start
        bool earlier;                             // 1.0.0's file, else a later one's
        std::string left;                         // where the approval left its journal
    };
    const Case cases[] = {
        {"1.0.0, the lock beside the plug-in", std::nullopt, std::nullopt, true, LockIn(pluginFolder)},
        {"1.0.0, Katalog_wspolny naming the data folder", dataFolder, dataFolder, true, LockIn(dataFolder)},
        {"1.0.0, Katalog_wspolny naming another folder", otherFolder, otherFolder, true, LockIn(otherFolder)},
        {"1.0.0, the lock beside the plug-in, Katalog_wspolny set since", std::nullopt, otherFolder, true,
         LockIn(pluginFolder)},
        {"a later version in the data folder, Katalog_wspolny set since", std::nullopt, otherFolder, false,
         LockIn(dataFolder)},
        {"a later version, Katalog_wspolny changed since", otherFolder, sim::SharedFolder(), false,
         LockIn(otherFolder)},
        {"a later version, Katalog_wspolny removed since", otherFolder, std::nullopt, false, LockIn(otherFolder)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : {pluginFolder, dataFolder, otherFolder, sim::SharedFolder()})
            DeleteFileA(LockIn(f).c_str());
        auto setFolder = [](const std::optional<std::string>& folder) {
            if (folder)
                sim::SetIniValue(kFile, kSection, "Katalog_wspolny", *folder);
            else
                sim::EraseIniValue(kFile, kSection, "Katalog_wspolny");
        };
        setFolder(c.folderBefore);
        if (c.earlier) {
            // What 1.0.0 leaves: its file with the lines of the approval, the warehouses at mode 2.
            Restart();
            WriteFileAt(c.left, EarlierJournal());
            LeftAtModeTwo();
        } else {
            CrashFromTheOwnRecords();
            ASSERT_EQ(PendingIn(FileAt(c.left)), 4) << c.left;
        }
        setFolder(c.folderAfter);
        Restart();
        EXPECT_EQ(Modes(), ownModes);
        EXPECT_TRUE(Told(Texts(52028), "1: 0, 2: 1, 4: -1")) << Lines(Texts(52028));
        for (const std::string& f : {pluginFolder, dataFolder, otherFolder, sim::SharedFolder()})
            EXPECT_EQ(PendingIn(FileAt(LockIn(f))), 0) << LockIn(f);
        if (c.earlier && c.left != LockIn(dataFolder) && c.left != LockIn(otherFolder)) {
            EXPECT_EQ(FileAt(c.left), std::optional<std::string>("")) << "1.0.0's file, cut as 1.0.0 leaves it";
        }
        // Nothing is left to say at the next start.
        Restart();
        EXPECT_TRUE(Texts(52028).empty()) << Lines(Texts(52028));
        EXPECT_EQ(Modes(), ownModes);
    }
}

// 1.0.0's file beside the plug-in may be any data's: one installation for
// several companies shared it. Its lines go back to the records of these
// data at mode 2 with their fingerprints; the others stay in it, in 1.0.0's
// form, and are named at each start; a record at mode 2 that such a line
// explains never gets a line of this version saying that 2 is its own mode.
TEST_F(EarlierPlacesTest, AnEarlierFileOfAnyDataGivesBackWhatIsOursAndNamesTheRest) {
    sim::EraseIniValue(kFile, kSection, "Katalog_wspolny");
    const WarehouseBytes theirs = Warehouse(40, 1, 5);
    const std::string journal = kEarlierHeader + EarlierLine(0, 0, own[0]) + EarlierLine(1, 6, theirs) +
                                EarlierLine(3, -1, own[3]);
    Restart();
    WriteFileAt(LockIn(pluginFolder), journal);
    LeftAtModeTwo();
    Restart();
    EXPECT_EQ(Modes(), (std::vector<int16_t>{0, 2, 7, -1, 2})) << "record 2 was at mode 2 with no line of its own";
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "next start");
        EXPECT_TRUE(Told(Texts(52028), "nie wiadomo, do których")) << Lines(Texts(52028));
        EXPECT_TRUE(Told(Texts(52028), "2: 6")) << Lines(Texts(52028));
        EXPECT_FALSE(Told(Texts(52028), "2: 1")) << Lines(Texts(52028));
        const std::optional<std::string> left = FileAt(LockIn(pluginFolder));
        ASSERT_TRUE(left);
        EXPECT_EQ(*left, kEarlierHeader + EarlierLine(0, 0, own[0], '0') + EarlierLine(1, 6, theirs) +
                             EarlierLine(3, -1, own[3], '0'))
            << "1.0.0's form, its lines marked as 1.0.0 marks them";
        Restart();
    }

    // Kept in the lock file of this version (a Katalog_wspolny folder), such a
    // line carries no data tag; the set-up's give-back of record 1 fails, so
    // the approval finds it at mode 2 with the line that explains it.
    const std::optional<std::string> kept = KeepALineOfAnyData();
    ASSERT_TRUE(kept && kept->compare(0, 22, kHeader) == 0);
    ApproveAndDie();
    EXPECT_EQ(LinesOf(FileAt(LockIn(otherFolder))).find(Line(TagOf(FileAt(LockIn(otherFolder))), 0, 2, own[0])),
              std::string::npos)
        << "no line says that record 1's own mode is 2";
    Restart();
    EXPECT_EQ(ModeAt(0), 0);
    EXPECT_EQ(PendingIn(FileAt(LockIn(otherFolder))), 0);
}

// A line of any data keeps explaining its record when the approval writes the
// lock file anew and the line moves (here the line ends an editor turned into
// LF, and a line given back before it that the file written anew leaves out):
// the record at mode 2 never gets a line saying that 2 is its own mode, and
// the next start gives it its own mode back.
TEST_F(EarlierPlacesTest, ALineOfAnyDataMovedByTheFileWrittenAnewStillExplainsItsRecord) {
    const std::optional<std::string> kept = KeepALineOfAnyData();
    ASSERT_TRUE(kept && !HasFailure());
    std::string edited;
    for (char c : kept->substr(0, kJournalStart) + Line("00000000", 1, 1, own[1], '0') + LinesOf(kept))
        if (c != '\r') edited += c;
    WriteFileAt(LockIn(otherFolder), edited);
    ApproveAndDie();
    const std::string lines = LinesOf(FileAt(LockIn(otherFolder)));
    ASSERT_GE(lines.size(), 2 * kLineLength);
    EXPECT_EQ(lines.substr(0, kLineLength), Line("00000000", 0, 0, own[0])) << "written anew, the line of any data first";
    const std::string tag = lines.substr(kLineLength, 8);
    EXPECT_EQ(lines.find(Line(tag, 0, 2, own[0])), std::string::npos) << "no line says that record 1's own mode is 2";
    Restart();
    EXPECT_EQ(ModeAt(0), 0);
    EXPECT_EQ(PendingIn(FileAt(LockIn(otherFolder))), 0);
}

// A data folder copied elsewhere after a crash, with a shared Katalog_wspolny.
// Where the data the lines were saved on are gone (their warehouse file, as
// noted beside the lock file, is no longer there, or is other data now), the
// lines go back to the records of these data at mode 2 with their
// fingerprints. Where those data are still there, nothing is given back and
// both warehouse files are named; where nothing says where they lie, the
// matching records are named. Only where the first data are there does a
// message say that a program on them will give the modes back.
TEST_F(EarlierPlacesTest, AJournalWhoseDataAreGoneGoesToTheirCopy) {
    const std::string first = dataFolder + "\\W3.DAT", copy = otherFolder + "\\W3.DAT";
    auto notes = [] {
        std::vector<std::string> out;
        WIN32_FIND_DATAA found;
        const HANDLE h = FindFirstFileA((sim::SharedFolder() + "\\MinusGrupy.dane.*").c_str(), &found);
        for (bool more = h != INVALID_HANDLE_VALUE; more; more = FindNextFileA(h, &found))
            out.push_back(sim::SharedFolder() + "\\" + found.cFileName);
        if (h != INVALID_HANDLE_VALUE) FindClose(h);
        return out;
    };
    struct Case {
        const char* what;
        std::function<void()> after;  // done to the first data after the crash
        bool givenBack;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"the first folder removed", [&] { DeleteFileA(first.c_str()); }, true, {}},
        {"the first path holds other data now",
         [&] {
             // A new file in its place (made before the old one goes, so never the same file).
             { std::ofstream(first + ".nowy") << "inne dane"; }
             DeleteFileA(first.c_str());
             MoveFileA((first + ".nowy").c_str(), first.c_str());
         },
         true, {}},
        {"the first data still there", [] {}, false, {"Do tego zapisu pasują też rekordy tych danych", first, copy}},
        {"no note of where the first data lie",
         [&] {
             for (const std::string& note : notes()) DeleteFileA(note.c_str());
         },
         false, {"nie wie, gdzie leżą", "1: 0, 2: 1, 4: -1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& note : notes()) DeleteFileA(note.c_str());
        { std::ofstream(first) << "x"; }
        { std::ofstream(copy) << "x"; }
        sim::SetWarehouseFileName(first);
        CrashFromTheOwnRecords();
        ASSERT_EQ(notes().size(), 1u) << "the first data noted beside the lock file";
        sim::SetWarehouseFileName(copy);
        c.after();
        Restart();
        const std::vector<std::string> texts = Texts(52028);
        if (c.told.size() != 3) {
            EXPECT_FALSE(Told(texts, "przywróci go program")) << "the first data may be gone" << Lines(texts);
        }
        if (c.givenBack) {
            EXPECT_EQ(Modes(), ownModes);
            EXPECT_TRUE(Told(texts, "1: 0, 2: 1, 4: -1, 5: 2")) << Lines(texts);
            EXPECT_EQ(PendingLines(), 0);
            continue;
        }
        EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2})) << "nothing given back";
        EXPECT_EQ(PendingLines(), 4);
        for (const std::string& t : c.told) EXPECT_TRUE(Told(texts, t.c_str())) << t << Lines(texts);
        // The first data's own start gives them back.
        sim::SetWarehouseFileName(first);
        Restart();
        EXPECT_EQ(Modes(), ownModes);
        EXPECT_EQ(PendingLines(), 0);
    }
}

// 1.0.0's file beside the plug-in that cannot be written (a folder only an
// administrator may write to): its lines could never be marked given back,
// so they are not given back at all, which would repeat at every start over
// modes set since; they are named with the file, until it can be written.
TEST_F(EarlierPlacesTest, AnEarlierFileThatCannotBeWrittenIsNamedNotGivenBackAgainAndAgain) {
    sim::EraseIniValue(kFile, kSection, "Katalog_wspolny");
    Restart();
    WriteFileAt(LockIn(pluginFolder), EarlierJournal());
    SetFileAttributesA(LockIn(pluginFolder).c_str(), FILE_ATTRIBUTE_READONLY);
    LeftAtModeTwo();
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "next start");
        Restart();
        EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2}));
        EXPECT_TRUE(Told(Texts(52028), "jest tylko do odczytu, więc")) << Lines(Texts(52028));
        EXPECT_TRUE(Told(Texts(52028), "1: 0, 2: 1, 4: -1")) << Lines(Texts(52028));
        EXPECT_EQ(FileAt(LockIn(pluginFolder)), std::optional<std::string>(EarlierJournal()));
    }
    SetFileAttributesA(LockIn(pluginFolder).c_str(), FILE_ATTRIBUTE_NORMAL);
    Restart();
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(FileAt(LockIn(pluginFolder)), std::optional<std::string>(""));
}

}  // namespace
