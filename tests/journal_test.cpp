// The approval lock and the journal of replaced warehouse modes: an approval
// that never reaches its restore leaves no warehouse at mode 2 after the next
// holder of the lock, and nothing but what the plug-in wrote is ever given back.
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
#include "simhost/settings.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"
#include "simhost/warehouse.h"

namespace {

constexpr uint32_t kApproval = 0x4100;
constexpr size_t kTakesPart = 2;
constexpr size_t kMode = 22;
const char kFile[] = "wtyczki.ini";
const char kSection[] = "Parvolen";
const char kLegacyKey[] = "Magazyny_zapis";
const char kHeader[] = "MinusGrupy blokada 1\r\n";
const std::string kTryAgain = sim::Utf8ToMazovia("Nastąpi ponowna próba");
const std::string kWithoutOverride = sim::Utf8ToMazovia("Dokument zatwierdzono bez stanów ujemnych");

using sim::WarehouseBytes;

WarehouseBytes Warehouse(int number, uint8_t takesPart, int16_t mode) {
    WarehouseBytes record(sim::kWarehouseRecordSize);
    for (size_t j = 0; j < record.size(); ++j) record[j] = static_cast<uint8_t>(number * 31 + j * 7 + 1);
    record[kTakesPart] = takesPart;
    std::memcpy(record.data() + kMode, &mode, 2);
    return record;
}

WarehouseBytes WithMode(WarehouseBytes record, int16_t mode) {
    std::memcpy(record.data() + kMode, &mode, 2);
    return record;
}

int16_t ModeAt(int position) {
    int16_t mode = 0;
    std::memcpy(&mode, sim::WarehouseRecordAt(position).data() + kMode, 2);
    return mode;
}

std::vector<int16_t> Modes() {
    std::vector<int16_t> out;
    for (size_t i = 0; i < sim::WarehouseRecords().size(); ++i) out.push_back(ModeAt(static_cast<int>(i)));
    return out;
}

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
std::string Line(int position, int16_t mode, const WarehouseBytes& from, char state = '1') {
    char head[32];
    std::snprintf(head, sizeof head, "%02d %04X %08X", position, static_cast<uint16_t>(mode), Fingerprint(from));
    char line[40];
    std::snprintf(line, sizeof line, "%s %08X %c\r\n", head, Fnv(head), state);
    return line;
}

std::vector<std::string> Texts(uint32_t ordinal) {
    std::vector<std::string> out;
    for (const sim::Call& c : sim::CallsOf(ordinal)) out.push_back(c.texts.size() > 1 ? c.texts[1] : "");
    return out;
}

bool Contains(const std::string& text, const char* utf8) {
    return text.find(sim::Utf8ToMazovia(utf8)) != std::string::npos;
}

// The recovery's notice, as the host receives it.
std::string RecoveredNotice(int count) {
    return sim::Utf8ToMazovia("Poprzednie zatwierdzanie dokumentu zostało przerwane.\n"
                              "Przywrócono magazynom ich własne tryby stanów ujemnych.\n"
                              "Liczba magazynów: ") +
           std::to_string(count);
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

    // The host's process dies during an approval, inside the given host entry
    // (the handler by default): the approval's thread ends there, and what the
    // host had stored stays as it was. The plug-in is then unloaded, which lets
    // go of its lock as the system does for a process that dies.
    // unload false: the plug-in stays loaded, as in a host that went on after
    // a failure inside the approval.
    void ApproveAndDie(uint32_t ordinal = sim::kLineTableHandler, int atCall = 0, bool unload = true) {
        int calls = 0;
        sim::SetBehaviour(ordinal, [&calls, atCall](sim::Call& c) -> uint32_t {
            if (calls++ == atCall) ExitThread(0);
            return sim::AreaAnswer(c);
        });
        HANDLE thread = CreateThread(nullptr, 0, &ApprovalThread, this, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        sim::SetBehaviour(ordinal, nullptr);
        if (unload) plugin.Unload();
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
        auto* test = static_cast<JournalTest*>(self);
        using Handler = int32_t(__stdcall*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                            uint32_t, uint32_t, uint32_t, uint32_t);
        auto handler = reinterpret_cast<Handler>(sim::Table(45)->eventHandler);
        handler(kApproval, 0, Arg(test->count), Arg(test->lines), 0, Arg(sim::Table(45)), 0, 0, 0, 0, 0);
        return 0;
    }

    // The journal an approval of the fixture's warehouses leaves while the host approves.
    std::string FullJournal() const {
        return kHeader + Line(0, 0, own[0]) + Line(1, 1, own[1]) + Line(3, -1, own[3]) + Line(4, 2, own[4]);
    }

    std::vector<WarehouseBytes> own;
    std::vector<int16_t> ownModes;
    int32_t* count = nullptr;
    uint8_t** lines = nullptr;
};

// While the host approves, the lock file holds the header and one line per
// replaced mode; afterwards it is empty. The approval makes no settings call
// and no host call of its own for the journal.
TEST_F(JournalTest, NormalApprovalJournalsEveryModeAndLeavesTheFileEmpty) {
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
    EXPECT_EQ(Journal(), std::optional<std::string>(""));
    EXPECT_EQ(Modes(), ownModes);

    ApproveAndDie();
    EXPECT_EQ(Journal(), std::optional<std::string>(FullJournal()));
    EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2}));
}

// A crash between the override's write of position 1 and its write of
// position 3: the lines for 0, 1 and 3 are stored (3's before its record was
// written), and the next start gives 0 and 1 back and leaves 3 as it is.
TEST_F(JournalTest, CrashDuringTheOverrideWalkIsCovered) {
    AttachAndSetUp();
    ApproveAndDie(52287, 2);
    EXPECT_EQ(Journal(), std::optional<std::string>(kHeader + Line(0, 0, own[0]) + Line(1, 1, own[1]) +
                                                     Line(3, -1, own[3])));
    EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, -1, 2}));

    Restart();
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(Journal(), std::optional<std::string>(""));
    EXPECT_EQ(Texts(52028), std::vector<std::string>{RecoveredNotice(2)});
}

// An approval that never came back (the host carried on after a failure inside
// it) keeps no lock from this process: the next approval takes the lock, gives
// the warehouses their own modes back first, and overrides as usual.
TEST_F(JournalTest, AnApprovalThatNeverReturnedHoldsNoLock) {
    AttachAndSetUp();
    ApproveAndDie(sim::kLineTableHandler, 0, false);
    EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2}));
    sim::ClearCalls();
    EXPECT_EQ(Approve(), 0u);
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(Journal(), std::optional<std::string>(""));
    EXPECT_EQ(sim::CallsOf(50516).size(), 3u) << "the recovery, the override and the restore";
    const std::vector<std::string> texts = Texts(52028);
    EXPECT_NE(std::find(texts.begin(), texts.end(), RecoveredNotice(3)), texts.end()) << Lines(texts);
}

TEST_F(JournalTest, CrashInTheHandlerIsRecoveredAtTheNextSetUp) {
    AttachAndSetUp();
    ApproveAndDie();
    Restart();
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(Journal(), std::optional<std::string>("")) << "the journal is cleared after the recovery";
    const auto notices = sim::CallsOf(52028);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].texts[0], "Uwaga");
    // Warehouse 4 was at 2 before: its record already carries its own mode and is not counted.
    EXPECT_EQ(Escaped(notices[0].texts[1]), Escaped(RecoveredNotice(3)));
    EXPECT_EQ(notices[0].args[2], 1u);

    sim::ClearCalls();
    ASSERT_EQ(plugin.Setup(0), 0);
    EXPECT_TRUE(sim::CallsOf(52028).empty()) << "the user is told once";
    EXPECT_TRUE(sim::CallsOf(50516).empty()) << "no recovery pass without a journal";
}

// Someone changed warehouse 1 after the crash, and warehouse 3 no longer
// takes part: both are left as they are found, without a word.
TEST_F(JournalTest, RecoveryTouchesOnlyRecordsStillAtModeTwo) {
    AttachAndSetUp();
    ApproveAndDie();
    sim::SetWarehouseRecordAt(1, WithMode(sim::WarehouseRecordAt(1), 5));
    WarehouseBytes leftOut = sim::WarehouseRecordAt(3);
    leftOut[kTakesPart] = 0;
    sim::SetWarehouseRecordAt(3, leftOut);

    Restart();
    EXPECT_EQ(Modes(), (std::vector<int16_t>{0, 5, 7, 2, 2}));
    std::vector<int> written;
    for (const sim::Call& c : sim::CallsOf(52287)) written.push_back(static_cast<int>(c.args[1]));
    EXPECT_EQ(written, (std::vector<int>{0})) << "warehouse 4's own mode is 2: nothing to give back";
    EXPECT_EQ(Texts(52028), std::vector<std::string>{RecoveredNotice(1)});
    EXPECT_EQ(Journal(), std::optional<std::string>(""));
}

TEST_F(JournalTest, RecoveryThatCannotOpenTheFileKeepsTheJournal) {
    AttachAndSetUp();
    ApproveAndDie();
    const std::optional<std::string> journal = Journal();

    sim::FailWarehouseOpen(true);
    Restart();
    EXPECT_EQ(Journal(), journal);
    ASSERT_EQ(sim::CallsOf(52028).size(), 1u) << "one message, the recovery's own";
    EXPECT_NE(sim::CallsOf(52028)[0].texts[1].find(kTryAgain), std::string::npos)
        << Escaped(sim::CallsOf(52028)[0].texts[1]);

    sim::FailWarehouseOpen(false);
    Restart();
    EXPECT_EQ(Modes(), ownModes) << "the next set-up tries again";
    EXPECT_EQ(Journal(), std::optional<std::string>(""));
}

// A recovery that ends at a failed read or write marks what it gave back in
// the file, so the stored journal holds exactly what is still to come back:
// a later change to a warehouse already given back is never undone.
TEST_F(JournalTest, PartialRecoveryMarksWhatItGaveBack) {
    struct Case {
        const char* what;
        int failedRead;
        std::vector<int> failedWrites;
        std::vector<int16_t> afterFirst;
        std::string states;  // of the lines for 0, 1, 2 after the first recovery
    } cases[] = {
        {"read fails at position 1", 1, {}, {0, 2, 2}, "011"},
        {"write fails at position 2", -1, {2}, {0, 1, 2}, "001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SetWarehouseRecords({Warehouse(0, 1, 0), Warehouse(1, 1, 1), Warehouse(2, 1, 5)});
        own = sim::WarehouseRecords();
        Restart();
        ApproveAndDie();
        sim::FailWarehouseReadAt(c.failedRead);
        sim::FailWarehouseWritesAt(c.failedWrites);
        Restart();
        EXPECT_EQ(Modes(), c.afterFirst);
        EXPECT_EQ(Journal(), std::optional<std::string>(kHeader + Line(0, 0, own[0], c.states[0]) +
                                                         Line(1, 1, own[1], c.states[1]) +
                                                         Line(2, 5, own[2], c.states[2])));
        ASSERT_FALSE(sim::CallsOf(52028).empty());
        EXPECT_NE(sim::CallsOf(52028).back().texts[1].find(kTryAgain), std::string::npos)
            << "the user is told that some modes are still to come back";

        // Someone sets warehouse 0 to 2 since; it was given back already and stays so.
        sim::SetWarehouseRecordAt(0, WithMode(sim::WarehouseRecordAt(0), 2));
        sim::FailWarehouseReadAt(-1);
        sim::FailWarehouseWritesAt({});
        Restart();
        EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 1, 5}));
        EXPECT_EQ(Journal(), std::optional<std::string>(""));
    }
}

// A restore that cannot open the file leaves the journal in the lock file; the
// next approval, as the next holder of the lock, gives the modes back first
// and then overrides afresh from the warehouses' own modes.
TEST_F(JournalTest, FailedRestoreIsMadeGoodByTheNextApproval) {
    AttachAndSetUp();
    int handlerCalls = 0;
    sim::SetBehaviour(sim::kLineTableHandler, [&handlerCalls](sim::Call&) -> uint32_t {
        if (handlerCalls++ == 0) sim::FailWarehouseOpen(true);
        return 0;
    });
    Approve();
    sim::FailWarehouseOpen(false);
    EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2}));
    EXPECT_EQ(Journal(), std::optional<std::string>(FullJournal()));

    std::vector<int16_t> seenByTheHandler;
    sim::SetBehaviour(sim::kLineTableHandler, [&seenByTheHandler](sim::Call&) -> uint32_t {
        seenByTheHandler = Modes();
        return 0;
    });
    sim::ClearCalls();
    Approve();
    EXPECT_EQ(seenByTheHandler, (std::vector<int16_t>{2, 2, 7, 2, 2}));
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(Journal(), std::optional<std::string>(""));
    EXPECT_EQ(sim::CallsOf(50516).size(), 3u) << "recovery, override, restore";
    ASSERT_FALSE(sim::CallsOf(52028).empty());
    EXPECT_EQ(Texts(52028).back(), RecoveredNotice(3)) << "told after the approval";
}

// Entries for positions the file no longer holds are dropped after one
// message; nothing is tried again at later starts or approvals.
TEST_F(JournalTest, PositionsTheFileNoLongerHoldsAreDroppedOnce) {
    AttachAndSetUp();
    ApproveAndDie();
    std::vector<WarehouseBytes> shorter = sim::WarehouseRecords();
    shorter.resize(2);
    sim::SetWarehouseRecords(shorter);

    Restart();
    EXPECT_EQ(Modes(), (std::vector<int16_t>{0, 1}));
    const std::vector<std::string> told = Texts(52028);
    ASSERT_EQ(told.size(), 2u) << Lines(told);
    EXPECT_EQ(told[0], RecoveredNotice(2));
    EXPECT_TRUE(Contains(told[1], "Liczba pominiętych: 2")) << Escaped(told[1]);
    EXPECT_EQ(Journal(), std::optional<std::string>(""));

    Restart();
    EXPECT_TRUE(sim::CallsOf(52028).empty());
    sim::ClearCalls();
    Approve();
    EXPECT_EQ(Texts(52028).size(), 1u) << "only the reconciliation's wait notice" << Lines(Texts(52028));
}

// What the lock file holds when the plug-in did not write it, or not all of
// it: every warehouse starts at 2, with its own mode 0 per the crafted line.
TEST_F(JournalTest, OnlyLinesThePluginWroteForTheseRecordsAreGivenBack) {
    struct Case {
        const char* what;
        std::function<std::string(const std::vector<WarehouseBytes>&)> journal;
        std::vector<int16_t> expected;
        int dropped;  // in the message; 0: no such message
    } cases[] = {
        {"a good line", [](auto& r) { return kHeader + Line(1, 0, r[1]); }, {2, 0, 2}, 0},
        {"a line for a record given back already", [](auto& r) { return kHeader + Line(1, 0, r[1], '0'); },
         {2, 2, 2}, 0},
        {"mode edited by hand",
         [](auto& r) {
             std::string line = Line(1, 0, r[1]);
             line[6] = '3';
             return kHeader + line;
         },
         {2, 2, 2}, 1},
        {"state not 0 or 1",
         [](auto& r) {
             std::string line = Line(1, 0, r[1]);
             line[26] = 'x';
             return kHeader + line;
         },
         {2, 2, 2}, 1},
        {"from another set of data", [](auto&) { return kHeader + Line(1, 0, Warehouse(9, 1, 0)); }, {2, 2, 2}, 1},
        {"records reordered since",
         [](auto& r) { return kHeader + Line(0, 0, r[1]) + Line(1, 0, r[0]); }, {2, 2, 2}, 2},
        {"the same position twice", [](auto& r) { return kHeader + Line(1, 0, r[1]) + Line(1, 5, r[1]); },
         {2, 0, 2}, 1},
        {"a line cut short at the end", [](auto& r) { return kHeader + Line(1, 0, r[1]) + Line(2, 0, r[2]).substr(0, 20); },
         {2, 0, 2}, 0},
        {"a header cut short", [](auto&) { return std::string(kHeader).substr(0, 9); }, {2, 2, 2}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SetWarehouseRecords({Warehouse(0, 1, 2), Warehouse(1, 1, 2), Warehouse(2, 1, 2)});
        SetJournal(c.journal(sim::WarehouseRecords()));
        Restart();
        EXPECT_EQ(Modes(), c.expected);
        bool toldDropped = false;
        for (const std::string& t : Texts(52028))
            if (Contains(t, "Liczba pominiętych: ")) {
                toldDropped = true;
                EXPECT_TRUE(Contains(t, ("Liczba pominiętych: " + std::to_string(c.dropped)).c_str())) << Escaped(t);
            }
        EXPECT_EQ(toldDropped, c.dropped > 0) << Lines(Texts(52028));
        EXPECT_EQ(Journal(), std::optional<std::string>(""));
        EXPECT_TRUE(sim::WarehouseProtocolFaults().empty());
    }
}

// A lock file that is not a journal of this version is left as it is, and no
// approval overrides while it is there: the user is told where it is.
TEST_F(JournalTest, FileThatIsNoJournalOfThisVersionStopsTheOverride) {
    for (const std::string& content : {std::string("MinusGrupy blokada 2\r\n00 0000 00000000 00000000 1\r\n"),
                                      std::string("cokolwiek innego\r\n"), std::string(5000, '0')}) {
        SCOPED_TRACE(content.substr(0, 24));
        SetJournal(content);
        Restart();
        EXPECT_EQ(Journal(), std::optional<std::string>(content));
        EXPECT_TRUE(sim::CallsOf(50516).empty());
        ASSERT_EQ(sim::CallsOf(52028).size(), 1u);
        EXPECT_TRUE(Contains(sim::CallsOf(52028)[0].texts[1], "nie jest plikiem blokady tej wersji wtyczki"));

        sim::ClearCalls();
        Approve();
        EXPECT_TRUE(sim::CallsOf(50516).empty()) << "no override";
        EXPECT_EQ(sim::CallsOf(sim::kLineTableHandler).size(), 1u);
        EXPECT_EQ(Modes(), ownModes);
        ASSERT_FALSE(sim::CallsOf(52028).empty());
        EXPECT_NE(Texts(52028).back().find(kWithoutOverride), std::string::npos);
    }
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
    EXPECT_EQ(Journal(), std::optional<std::string>(""));
    EXPECT_EQ(sim::IniValue(kFile, kSection, kLegacyKey), std::optional<std::string>(""));
    for (const std::string& text : Texts(52028))
        EXPECT_EQ(text.find(sim::Utf8ToMazovia("nieczytelna")), std::string::npos) << Escaped(text);
}

// Another process holds the lock (a second workstation approving): a set-up
// leaves its journal alone; an approval that may not wait approves without
// the override and says so once.
TEST_F(JournalTest, HeldLockIsLeftToItsHolder) {
    sim::SetIniValue(kFile, kSection, "Blokada_czekaj", "0");
    AttachAndSetUp();
    ApproveAndDie();  // a journal, as the holder's running approval has it
    const std::optional<std::string> journal = Journal();
    HANDLE holder = CreateFileA(sim::LockFile().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    Restart();
    EXPECT_TRUE(sim::CallsOf(50516).empty()) << "no recovery under another's lock";
    EXPECT_TRUE(sim::CallsOf(52028).empty());
    EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2}));

    sim::ClearCalls();
    EXPECT_EQ(Approve(), 0u);
    EXPECT_TRUE(sim::CallsOf(50516).empty()) << "no override, no restore";
    EXPECT_EQ(sim::CallsOf(sim::kLineTableHandler).size(), 1u);
    EXPECT_EQ(sim::CallsOf(52329).size(), 1u);
    const std::vector<std::string> told = Texts(52028);
    ASSERT_EQ(told.size(), 2u) << Lines(told);
    EXPECT_TRUE(Contains(told[1], "Inne stanowisko zbyt długo zatwierdza dokument.\n"
                                  "Dokument zatwierdzono bez stanów ujemnych"))
        << Escaped(told[1]);
    CloseHandle(holder);
    EXPECT_EQ(Journal(), journal);

    Restart();
    EXPECT_EQ(Modes(), ownModes) << "the next start recovers";
}

DWORD WINAPI ReleaseLater(LPVOID holder) {
    Sleep(300);
    CloseHandle(static_cast<HANDLE>(holder));
    return 0;
}

// An approval waits while another process holds the lock, tells the user why,
// and overrides once the lock is free.
TEST_F(JournalTest, ApprovalWaitsForTheLock) {
    sim::SetIniValue(kFile, kSection, "Blokada_czekaj", "5");
    AttachAndSetUp();
    HANDLE holder = CreateFileA(sim::LockFile().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    HANDLE releaser = CreateThread(nullptr, 0, &ReleaseLater, holder, 0, nullptr);
    std::vector<int16_t> seenByTheHandler;
    sim::SetBehaviour(sim::kLineTableHandler, [&seenByTheHandler](sim::Call&) -> uint32_t {
        seenByTheHandler = Modes();
        return 0;
    });
    sim::ClearCalls();
    const DWORD start = GetTickCount();
    Approve();
    const DWORD waited = GetTickCount() - start;
    WaitForSingleObject(releaser, INFINITE);
    CloseHandle(releaser);
    EXPECT_GE(waited, 250u);
    EXPECT_EQ(seenByTheHandler, (std::vector<int16_t>{2, 2, 7, 2, 2}));
    EXPECT_EQ(Modes(), ownModes);
    const std::vector<sim::Call> told = sim::CallsOf(52028);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].texts[1], sim::Utf8ToMazovia("Trwa zatwierdzanie dokumentu na innym stanowisku.\nProszę czekać!"));
    EXPECT_EQ(told[0].args[2], 512u) << "a passing notice";
    EXPECT_EQ(CallsWithoutJournal().front().ordinal, 52028u) << "before anything else of the approval";
}

// A lock file that cannot be opened for writing: the user is told at set-up,
// and every approval goes without the override and says so.
TEST_F(JournalTest, LockFileThatCannotBeOpenedMeansNoOverride) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<void()> undo;
    } cases[] = {
        {"folder missing", [] { sim::SetIniValue(kFile, kSection, "Katalog_wspolny", sim::SharedFolder() + "\\brak"); },
         [] { sim::SetIniValue(kFile, kSection, "Katalog_wspolny", sim::SharedFolder()); }},
        {"a folder in the lock file's place", [] { CreateDirectoryA(sim::LockFile().c_str(), nullptr); },
         [] { RemoveDirectoryA(sim::LockFile().c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        Restart();
        ASSERT_EQ(sim::CallsOf(52028).size(), 1u);
        EXPECT_TRUE(Contains(sim::CallsOf(52028)[0].texts[1], "Nie mogę otworzyć pliku blokady:\n"));
        EXPECT_TRUE(Contains(sim::CallsOf(52028)[0].texts[1], "MinusGrupy.lck"));

        sim::ClearCalls();
        std::vector<int16_t> seenByTheHandler;
        sim::SetBehaviour(sim::kLineTableHandler, [&seenByTheHandler](sim::Call&) -> uint32_t {
            seenByTheHandler = Modes();
            return 0;
        });
        Approve();
        sim::SetBehaviour(sim::kLineTableHandler, nullptr);
        EXPECT_EQ(seenByTheHandler, ownModes);
        EXPECT_TRUE(sim::CallsOf(50516).empty());
        EXPECT_EQ(sim::CallsOf(52329).size(), 1u);
        ASSERT_FALSE(sim::CallsOf(52028).empty());
        EXPECT_NE(Texts(52028).back().find(kWithoutOverride), std::string::npos);
        c.undo();
    }
}

// Where the lock file lives: the named folder, with or without a closing
// backslash; the plug-in's own folder when none is named.
TEST_F(JournalTest, LockFileLivesInTheNamedFolderOrBesideThePlugin) {
    sim::SetIniValue(kFile, kSection, "Katalog_wspolny", sim::SharedFolder() + "\\");
    AttachAndSetUp();
    ApproveAndDie();
    EXPECT_EQ(Journal(), std::optional<std::string>(FullJournal()));
    Restart();
    EXPECT_EQ(Modes(), ownModes);

    const std::string beside = PluginPath().substr(0, PluginPath().find_last_of('\\') + 1) + "MinusGrupy.lck";
    DeleteFileW(sim::Wide(beside).c_str());
    sim::EraseIniValue(kFile, kSection, "Katalog_wspolny");
    Restart();
    sim::ClearCalls();
    Approve();
    EXPECT_EQ(sim::CallsOf(50516).size(), 2u);
    EXPECT_NE(GetFileAttributesW(sim::Wide(beside).c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(sim::Wide(beside).c_str());

    // A relative folder lies beside the plug-in too, not in the program's
    // working folder.
    const std::string relative = "wspolny-" + std::to_string(GetCurrentProcessId());
    const std::wstring folder = sim::Wide(PluginPath().substr(0, PluginPath().find_last_of('\\') + 1) + relative);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    sim::SetIniValue(kFile, kSection, "Katalog_wspolny", relative);
    Restart();
    sim::ClearCalls();
    Approve();
    EXPECT_EQ(sim::CallsOf(50516).size(), 2u);
    const std::wstring lock = folder + L"\\MinusGrupy.lck";
    EXPECT_NE(GetFileAttributesW(lock.c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileW(lock.c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
