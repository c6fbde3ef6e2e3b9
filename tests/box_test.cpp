// What the user is shown around an approval: every box of the plug-in's and
// of the host contract's comes after 33197, once the lock is given back, so
// that no workstation waits for a box to be closed on another; and every
// approval that runs without the override (or with part of it) says so, in
// one box that names why.
#include <windows.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "document_fixture.h"
#include "seh_catch.h"
#include "simhost/warehouse.h"
#include "warehouse_records.h"

namespace {

using records::Modes;

const std::string kLockHeader = "MinusGrupy blokada 2\r\n";
constexpr size_t kJournalStart = 22 + 160;

// A warehouse that takes part, at the given mode.
sim::WarehouseBytes Warehouse(int number, int16_t mode) { return records::Warehouse(number, 1, mode); }

std::string M(const char* utf8) { return sim::Utf8ToMazovia(utf8); }

bool Says(const BoxSeen& box, const char* utf8) { return box.text.find(M(utf8)) != std::string::npos; }

int CountSaying(const std::vector<BoxSeen>& boxes, const char* utf8) {
    int n = 0;
    for (const BoxSeen& box : boxes) n += Says(box, utf8);
    return n;
}

std::string Shown(const std::vector<BoxSeen>& boxes) {
    std::string out;
    for (const BoxSeen& box : boxes) out += "\n  " + Escaped(box.title) + ": " + Escaped(box.text);
    return out;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The lead of every box that says a document went without the override.
const char kWithout[] = "Ten dokument był zatwierdzany bez przełączania trybów magazynów";

class BoxTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        sim::SetWarehouseRecords({Warehouse(0, 0), Warehouse(1, 1), Warehouse(2, -1)});
        ownModes = Modes();
        StoreSelection(Digits({3}));
        MakeDocument({3, 4});
    }
    void TearDown() override {
        SetFileAttributesA(sim::LockFile().c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryA(sim::LockFile().c_str());
        DocumentTest::TearDown();
    }

    // A new process of the host: the plug-in loaded afresh and set up; the
    // boxes of its set-up.
    std::vector<BoxSeen> Restart() {
        plugin.Unload();
        sim::Table(45)->eventHandler = sim::LineTableHandler();
        EXPECT_TRUE(plugin.Load());
        sim::ClearCalls();
        WatchBoxes();
        AttachAndSetUp();
        handler = sim::Table(45)->eventHandler;
        return BoxesSeen();
    }

    // One approval; its boxes (but the wait notices of flags 512, which hold
    // no one), each of which must come after 33197 with the lock free.
    std::vector<BoxSeen> ApproveWatching() {
        sim::ClearCalls();
        WatchBoxes();
        sim::SetBehaviour(sim::kLineTableHandler, [this](sim::Call& c) -> uint32_t {
            modesDuringHandler = Modes();
            return sim::AreaAnswer(c);
        });
        Approve();
        sim::SetBehaviour(sim::kLineTableHandler, nullptr);
        return BoxesAfterTheApproval();
    }

    std::vector<BoxSeen> BoxesAfterTheApproval() const {
        std::vector<BoxSeen> boxes;
        const size_t end = LastCallOf(33197);
        EXPECT_LT(end, sim::Calls().size()) << "the approval ran to its end";
        for (const BoxSeen& box : BoxesSeen()) {
            if (box.flags == 512) continue;
            EXPECT_GT(box.at, end) << "a box before 33197: " << Escaped(box.text);
            EXPECT_TRUE(box.lockFree) << "a box shown while the lock is held: " << Escaped(box.text);
            EXPECT_EQ(box.flags, 1u) << Escaped(box.text);
            boxes.push_back(box);
        }
        return boxes;
    }

    // The host's process dies inside its handler (its thread ends there); the
    // plug-in is unloaded as with the process.
    void ApproveAndDie() {
        sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call&) -> uint32_t { ExitThread(0); });
        const HANDLE thread = CreateThread(nullptr, 0, &ApprovalThread, this, 0, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        sim::SetBehaviour(sim::kLineTableHandler, nullptr);
        plugin.Unload();
    }

    static DWORD WINAPI ApprovalThread(LPVOID self) {
        static_cast<BoxTest*>(self)->Approve();
        return 0;
    }

    std::vector<int16_t> ownModes;
    std::vector<int16_t> modesDuringHandler;
};

// Each failure's boxes, in the order the failures came, all after the
// approval with the lock given back: the contract's texts byte for byte, and
// what the plug-in adds to them after each.
TEST_F(BoxTest, EveryBoxOfAnApprovalComesAfterItsLockIsGivenBack) {
    const std::string kOpenFailed = M("Błąd w _fopensw_check-zmienWszystkieMagazynyNaMinusy!\nOperacja niekompletna!");
    const std::string kRestoreIncomplete =
        M("Błąd odczytu lub zapisu magazynu-zmienWszystkieMagazynyNaMinusy!\nOperacja niekompletna!");
    const std::string kDiskError = M("Błąd operacji dyskowej!");
    const std::string kNoMemory = M("\x01" "cNie mogę zarezerwować pamięci!\nOperacja niekompletna!\x01");
    struct Expected {
        const char* title;
        std::string text;  // the whole text, or (exact false) a part of it
        bool exact;
    };
    struct Case {
        const char* what;
        std::function<void()> before, whileApproving;
        std::vector<Expected> boxes;
    };
    const Case cases[] = {
        {"the override cannot open the warehouse file", [] { sim::FailWarehouseOpen(true); }, [] {},
         {{"Błąd", kOpenFailed, true},
          {"Uwaga", M("Przyczyna: nie udało się otworzyć pliku magazynów."), false},
          {"Błąd", kOpenFailed, true}}},
        {"the restore cannot open the warehouse file", [] {}, [] { sim::FailWarehouseOpen(true); },
         {{"Błąd", kOpenFailed, true}, {"Uwaga", M("Nie udało się przywrócić własnych trybów"), false}}},
        {"the restore cannot write a warehouse back", [] {}, [] { sim::FailWarehouseWritesAt({1}); },
         {{"Błąd", kRestoreIncomplete, true}, {"Uwaga", M("Nie udało się przywrócić własnych trybów"), false}}},
        {"no document header table", [] { sim::RemoveTable(44); }, [] {}, {{"Błąd", kDiskError, true}}},
        {"no memory for the copy of the lines", [] { sim::FailBackup(true); }, [] {},
         {{"Uwaga", kNoMemory, true}}},
        {"the restore's box and the reconciliation's",
         [] { sim::FailBackup(true); }, [] { sim::FailWarehouseOpen(true); },
         {{"Błąd", kOpenFailed, true},
          {"Uwaga", M("Nie udało się przywrócić własnych trybów"), false},
          {"Uwaga", kNoMemory, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        sim::SetWarehouseRecords({Warehouse(0, 0), Warehouse(1, 1), Warehouse(2, -1)});
        c.before();
        sim::ClearCalls();
        WatchBoxes();
        sim::SetBehaviour(sim::kLineTableHandler, [&c](sim::Call& call) -> uint32_t {
            c.whileApproving();
            return sim::AreaAnswer(call);
        });
        Approve();
        sim::SetBehaviour(sim::kLineTableHandler, nullptr);
        const std::vector<BoxSeen> boxes = BoxesAfterTheApproval();
        sim::FailWarehouseOpen(false);
        sim::FailWarehouseWritesAt({});
        sim::FailBackup(false);
        sim::SetTable(44, 1268);

        ASSERT_EQ(boxes.size(), c.boxes.size()) << Shown(boxes);
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].title, M(c.boxes[i].title)) << "box " << i << Shown(boxes);
            if (c.boxes[i].exact)
                EXPECT_EQ(boxes[i].text, c.boxes[i].text) << "box " << i << Shown(boxes);
            else
                EXPECT_NE(boxes[i].text.find(c.boxes[i].text), std::string::npos) << "box " << i << Shown(boxes);
        }
        // The wait notice alone is shown under the lock, where the contract has it.
        for (const BoxSeen& box : BoxesSeen())
            if (!box.lockFree) {
                EXPECT_EQ(box.text, M("Proszę czekać!"));
            }
    }
}

// An approval that an exception ends (the host catches it above the hook)
// keeps its boxes; they come at the start of the next approval, before its
// lock and its override, so that they are not taken for that one's.
TEST_F(BoxTest, BoxesOfAnApprovalThatAnExceptionEndedComeBeforeTheNextOne) {
    sim::FailWarehouseOpen(true);
    sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call&) -> uint32_t {
        RaiseException(0xE0484F53, 0, 0, nullptr);
        return 0;
    });
    WatchBoxes();
    using Handler = int32_t(__stdcall*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t, uint32_t, uint32_t, uint32_t);
    const auto hook = reinterpret_cast<Handler>(const_cast<void*>(handler));
    DWORD code = 0;
    ASSERT_TRUE(CallCatchingSeh(
        [&] { hook(kApprovalEvent, kA2, Arg(doc.count), Arg(doc.lines), kA5, Arg(doc.lineTable), kA7, kA8, kA9, kA10, kA11); },
        &code));
    sim::SetBehaviour(sim::kLineTableHandler, nullptr);
    sim::FailWarehouseOpen(false);
    EXPECT_TRUE(BoxesSeen().empty()) << "no box during the unwind" << Shown(BoxesSeen());
    EXPECT_TRUE(ApprovalLockFree());

    sim::ClearCalls();
    WatchBoxes();
    Approve();
    // The override's box and why it went without, then the restore's box (on
    // the unwind), all before the approval's first call; then its wait notice.
    const std::vector<sim::Call>& calls = sim::Calls();
    size_t first = 0;
    while (first < calls.size() && calls[first].ordinal == 52028) ++first;
    const std::vector<BoxSeen>& boxes = BoxesSeen();
    ASSERT_EQ(boxes.size(), 4u) << Shown(boxes);
    EXPECT_EQ(first, 3u) << Shown(boxes);
    const std::string kOpenFailed = M("Błąd w _fopensw_check-zmienWszystkieMagazynyNaMinusy!\nOperacja niekompletna!");
    EXPECT_EQ(boxes[0].text, kOpenFailed);
    EXPECT_TRUE(Says(boxes[1], kWithout)) << Shown(boxes);
    EXPECT_EQ(boxes[2].text, kOpenFailed);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(boxes[i].lockFree);
    EXPECT_EQ(boxes[3].text, M("Proszę czekać!"));
    EXPECT_EQ(Modes(), ownModes);
}

// Every approval that runs without the override, or with part of it, tells
// the user so, in one box that names why; a lasting cause is explained at
// length once per load (at set-up here) and briefly at every approval.
TEST_F(BoxTest, AnApprovalWithoutTheOverrideIsToldEveryTime) {
    std::string foreign;  // another data set's lines, up to where no line of these data fits
    for (int i = 0; kJournalStart + foreign.size() + 38 <= 16384; ++i) {
        char head[40];
        std::snprintf(head, sizeof head, "0BADDA7A %02d 0001 %08X 1 ", i % 100, 0x1000u + static_cast<unsigned>(i));
        uint32_t hash = 2166136261u;
        for (const char* p = head; *p; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
        char line[48];
        std::snprintf(line, sizeof line, "%s%08X\r\n", head, hash);
        foreign += line;
    }
    std::string holder = "H komputer KASA9";
    holder.resize(160 - 2, ' ');
    holder += "\r\n";
    struct Case {
        const char* what;
        std::function<void()> arrange;  // before the host's process starts
        const char* atSetUp;            // the long explanation; null: none
        const char* everyApproval;      // one box of every approval says this
        std::vector<int16_t> during;    // the modes the host's handler sees
    };
    const std::vector<int16_t> own = {0, 1, -1};
    const Case cases[] = {
        {"the lock file cannot be opened (a folder in its place)",
         [] { CreateDirectoryA(sim::LockFile().c_str(), nullptr); }, "Nie mogę otworzyć pliku blokady",
         "Przyczyna: nie można otworzyć pliku blokady", own},
        {"the lock file is read-only",
         [] {
             WriteFile(sim::LockFile(), "");
             SetFileAttributesA(sim::LockFile().c_str(), FILE_ATTRIBUTE_READONLY);
         },
         "Dopóki wtyczka nie może w nim zapisywać", "jest tylko do odczytu. Zezwól na zapis", own},
        {"not a lock file", [] { WriteFile(sim::LockFile(), "cokolwiek innego\r\n"); },
         "nie jest plikiem blokady tej wersji wtyczki", "nie jest plikiem blokady tej wersji wtyczki", own},
        {"a journal line cannot be written (the file is full of another data set's lines)",
         [&] { WriteFile(sim::LockFile(), kLockHeader + holder + foreign); }, nullptr,
         "Nie mogę zapisać trybów magazynów w pliku", own},
        {"the override cannot open the warehouse file", [] { sim::FailWarehouseOpen(true); }, nullptr,
         "Przyczyna: nie udało się otworzyć pliku magazynów.", own},
        {"the override cannot read the second warehouse", [] { sim::FailWarehouseReadAt(1); }, nullptr,
         "nie udało się odczytać lub zapisać niektórych rekordów", {2, 1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFileAttributesA(sim::LockFile().c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(sim::LockFile().c_str());
        RemoveDirectoryA(sim::LockFile().c_str());
        c.arrange();
        const std::vector<BoxSeen> setUp = Restart();
        if (c.atSetUp) {
            EXPECT_EQ(CountSaying(setUp, c.atSetUp), 1) << Shown(setUp);
        }
        for (int approval = 1; approval <= 3; ++approval) {
            SCOPED_TRACE(testing::Message() << "approval " << approval);
            const std::vector<BoxSeen> boxes = ApproveWatching();
            EXPECT_EQ(modesDuringHandler, c.during);
            EXPECT_EQ(Modes(), ownModes);
            EXPECT_EQ(CountSaying(boxes, c.everyApproval), 1) << Shown(boxes);
            EXPECT_LE(CountSaying(boxes, kWithout), 1) << "told twice" << Shown(boxes);
            if (c.atSetUp && std::string(c.atSetUp) != c.everyApproval) {
                EXPECT_EQ(CountSaying(boxes, c.atSetUp), 0) << "explained once per load" << Shown(boxes);
            }
        }
        sim::FailWarehouseOpen(false);
        sim::FailWarehouseReadAt(-1);
    }
}

// A cause first met at an approval is explained at length there, without the
// short box as well; the next approval gets the short box alone.
TEST_F(BoxTest, ACauseFirstMetAtAnApprovalIsToldOnceThere) {
    WriteFile(sim::LockFile(), "");
    SetFileAttributesA(sim::LockFile().c_str(), FILE_ATTRIBUTE_READONLY);
    std::vector<BoxSeen> boxes = ApproveWatching();
    EXPECT_EQ(modesDuringHandler, ownModes);
    ASSERT_EQ(boxes.size(), 1u) << Shown(boxes);
    EXPECT_TRUE(Says(boxes[0], "Dopóki wtyczka nie może w nim zapisywać")) << Shown(boxes);
    boxes = ApproveWatching();
    ASSERT_EQ(boxes.size(), 1u) << Shown(boxes);
    EXPECT_TRUE(Says(boxes[0], kWithout)) << Shown(boxes);
    EXPECT_TRUE(Says(boxes[0], "jest tylko do odczytu")) << Shown(boxes);
    EXPECT_NE(boxes[0].text.find(M(sim::LockFile().c_str())), std::string::npos) << "with its path" << Shown(boxes);
}

// A recovery that cannot open the warehouse file keeps the journal and runs
// no override: every approval names the warehouses still to be given back and
// says that this document went without the override, and why.
TEST_F(BoxTest, AnApprovalWhoseRecoveryFailsSaysItWentWithoutTheOverride) {
    ApproveAndDie();
    sim::FailWarehouseOpen(true);
    Restart();
    for (int approval = 1; approval <= 2; ++approval) {
        SCOPED_TRACE(testing::Message() << "approval " << approval);
        const std::vector<BoxSeen> boxes = ApproveWatching();
        EXPECT_EQ(CountSaying(boxes, "Poprzednie zatwierdzanie dokumentu zostało przerwane, a nie"), 1) << Shown(boxes);
        EXPECT_EQ(CountSaying(boxes, "aby najpierw przywrócić\ntryby po przerwanym zatwierdzaniu"), 1) << Shown(boxes);
        EXPECT_EQ(CountSaying(boxes, kWithout), 1) << Shown(boxes);
    }
    sim::FailWarehouseOpen(false);
    Restart();
    EXPECT_EQ(Modes(), ownModes);
}

}  // namespace
