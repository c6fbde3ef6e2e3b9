// The journal of replaced warehouse modes: an approval that never reaches its
// restore leaves no warehouse at mode 2 after the next set-up.
#include <gtest/gtest.h>

#include <cstring>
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
const char kKey[] = "Magazyny_zapis";
const std::string kTryAgain = sim::Utf8ToMazovia("Nastąpi ponowna próba");

using sim::WarehouseBytes;

WarehouseBytes Warehouse(uint8_t takesPart, int16_t mode) {
    WarehouseBytes record(sim::kWarehouseRecordSize, 0x5A);
    record[kTakesPart] = takesPart;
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

std::optional<std::string> Journal() { return sim::IniValue(kFile, kSection, kKey); }

// The recovery's notice, as the host receives it.
std::string RecoveredNotice(int count) {
    return sim::Utf8ToMazovia("Poprzednie zatwierdzanie dokumentu zostało przerwane.\n"
                              "Przywrócono magazynom ich własne tryby stanów ujemnych.\n"
                              "Liczba magazynów: ") +
           std::to_string(count);
}

class JournalTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        sim::SetWarehouseRecords({Warehouse(1, 0), Warehouse(1, 1), Warehouse(0, 7), Warehouse(1, -1),
                                  Warehouse(1, 2)});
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

    // The host's process dies while its handler approves the document: the
    // approval's thread ends inside the handler, the override done and the
    // restore never reached. What the host had stored stays as it was.
    void ApproveAndDieInTheHandler() {
        sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call&) -> uint32_t { ExitThread(0); });
        HANDLE thread = CreateThread(nullptr, 0, &ApprovalThread, this, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        sim::SetBehaviour(sim::kLineTableHandler, nullptr);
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

    std::vector<sim::Call> JournalCalls() {
        std::vector<sim::Call> out;
        for (const sim::Call& c : sim::Calls())
            if (IsJournalCall(c)) out.push_back(c);
        return out;
    }

    std::vector<int16_t> ownModes;
    int32_t* count = nullptr;
    uint8_t** lines = nullptr;
};

// A normal approval adds two settings writes and nothing else: the journal of
// the replaced modes right after the override's close and before the host's
// handler, and its clearing right after the restore's close.
TEST_F(JournalTest, NormalApprovalWritesTheJournalAndClearsIt) {
    AttachAndSetUp();
    sim::ClearCalls();
    sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call&) -> uint32_t {
        EXPECT_EQ(Journal(), std::optional<std::string>("1:00000001000103FFFF040002"))
            << "while the host approves, the journal holds every replaced mode";
        return 0x600D;
    });
    EXPECT_EQ(Approve(), 0x600Du);

    const std::vector<sim::Call>& calls = sim::Calls();
    std::vector<size_t> at;
    for (size_t i = 0; i < calls.size(); ++i)
        if (IsJournalCall(calls[i])) at.push_back(i);
    ASSERT_EQ(at.size(), 2u);
    for (size_t i : at) {
        EXPECT_EQ(calls[i].args[1], 9u) << "journal calls of an approval are writes";
        EXPECT_EQ(calls[i].texts[0], kFile);
        EXPECT_EQ(calls[i].texts[1], kSection);
    }
    EXPECT_EQ(calls[at[0] - 1].ordinal, 52302u) << "stored right after the override closes the file";
    EXPECT_EQ(calls[at[0] + 1].ordinal, sim::kLineTableHandler) << "and before the host's handler";
    EXPECT_EQ(calls[at[1] - 1].ordinal, 52302u) << "cleared right after the restore closes the file";
    EXPECT_EQ(calls[at[1]].texts[3], "");
    EXPECT_EQ(Journal(), std::optional<std::string>(""));
    EXPECT_EQ(Modes(), ownModes);
}

TEST_F(JournalTest, ApprovalWithoutAnOpenedFileWritesNoJournal) {
    AttachAndSetUp();
    sim::ClearCalls();
    sim::FailWarehouseOpen(true);
    Approve();
    EXPECT_TRUE(JournalCalls().empty());
}

TEST_F(JournalTest, CrashInTheHandlerIsRecoveredAtTheNextSetUp) {
    AttachAndSetUp();
    ApproveAndDieInTheHandler();
    EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2})) << "the crash left the override in the file";
    ASSERT_TRUE(Journal().has_value());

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
}

// Someone changed warehouse 1 after the crash, and warehouse 3 no longer
// takes part: both are left as they are found.
TEST_F(JournalTest, RecoveryTouchesOnlyRecordsStillAtModeTwo) {
    AttachAndSetUp();
    ApproveAndDieInTheHandler();
    WarehouseBytes changed = sim::WarehouseRecordAt(1);
    const int16_t five = 5;
    std::memcpy(changed.data() + kMode, &five, 2);
    sim::SetWarehouseRecordAt(1, changed);
    WarehouseBytes leftOut = sim::WarehouseRecordAt(3);
    leftOut[kTakesPart] = 0;
    sim::SetWarehouseRecordAt(3, leftOut);

    Restart();
    EXPECT_EQ(Modes(), (std::vector<int16_t>{0, 5, 7, 2, 2}));
    std::vector<int> written;
    for (const sim::Call& c : sim::CallsOf(52287)) written.push_back(static_cast<int>(c.args[1]));
    EXPECT_EQ(written, (std::vector<int>{0})) << "warehouse 4's own mode is 2: nothing to give back";
    ASSERT_EQ(sim::CallsOf(52028).size(), 1u);
    EXPECT_EQ(Escaped(sim::CallsOf(52028)[0].texts[1]), Escaped(RecoveredNotice(1)));
}

TEST_F(JournalTest, RecoveryThatCannotOpenTheFileKeepsTheJournal) {
    AttachAndSetUp();
    ApproveAndDieInTheHandler();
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

// A recovery that ends at a failed read or write settles only what it did:
// the rest stays in the journal, and the next set-up finishes the work.
TEST_F(JournalTest, PartialRecoveryKeepsWhatItCouldNotGiveBack) {
    struct Case {
        const char* what;
        int failedRead;
        std::vector<int> failedWrites;
        std::vector<int16_t> afterFirst;
        std::string kept;
    } cases[] = {
        {"read fails at position 1", 1, {}, {0, 2, 2}, "1:010001020005"},
        {"write fails at position 2", -1, {2}, {0, 1, 2}, "1:020005"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SetWarehouseRecords({Warehouse(1, 2), Warehouse(1, 2), Warehouse(1, 2)});
        sim::SetIniValue(kFile, kSection, kKey, "1:000000010001020005");
        sim::FailWarehouseReadAt(c.failedRead);
        sim::FailWarehouseWritesAt(c.failedWrites);
        sim::ClearCalls();
        ASSERT_EQ(plugin.Setup(0), 0);
        EXPECT_EQ(Modes(), c.afterFirst);
        EXPECT_EQ(Journal(), std::optional<std::string>(c.kept));
        ASSERT_FALSE(sim::CallsOf(52028).empty());
        EXPECT_NE(sim::CallsOf(52028).back().texts[1].find(kTryAgain), std::string::npos)
            << "the user is told that some modes are still to come back";

        sim::FailWarehouseReadAt(-1);
        sim::FailWarehouseWritesAt({});
        plugin.Attach(nullptr, nullptr);
        ASSERT_EQ(plugin.Setup(0), 0);
        EXPECT_EQ(Modes(), (std::vector<int16_t>{0, 1, 5}));
        EXPECT_EQ(Journal(), std::optional<std::string>(""));
        plugin.Attach(nullptr, nullptr);
    }
}

// A restore that cannot open the file leaves the journal stored; the next
// approval finds those warehouses at 2 and must not take 2 for their own mode.
TEST_F(JournalTest, FailedRestoreIsMadeGoodByTheNextApproval) {
    AttachAndSetUp();
    sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call&) -> uint32_t {
        sim::FailWarehouseOpen(true);
        return 0;
    });
    Approve();
    sim::FailWarehouseOpen(false);
    sim::SetBehaviour(sim::kLineTableHandler, nullptr);
    EXPECT_EQ(Modes(), (std::vector<int16_t>{2, 2, 7, 2, 2}));
    const std::optional<std::string> kept = Journal();
    EXPECT_EQ(kept, std::optional<std::string>("1:00000001000103FFFF040002"));

    Approve();
    EXPECT_EQ(Modes(), ownModes);
    EXPECT_EQ(Journal(), std::optional<std::string>(""));
}

// Stored journals that are not what the plug-in writes: only their readable
// part is used, positions outside the saved modes are skipped, and no mode is
// written that the journal does not hold. Every warehouse starts at 2.
TEST_F(JournalTest, UnreadableJournalsAreHarmless) {
    struct Case {
        const char* what;
        std::optional<std::string> journal;
        std::vector<int16_t> expected;
    } cases[] = {
        {"no journal", std::nullopt, {2, 2, 2, 2, 2}},
        {"empty", std::string(""), {2, 2, 2, 2, 2}},
        {"garbage", std::string("Zapis magazynow"), {2, 2, 2, 2, 2}},
        {"prefix only", std::string("1:"), {2, 2, 2, 2, 2}},
        {"other prefix", std::string("2:000001"), {2, 2, 2, 2, 2}},
        {"not hexadecimal", std::string("1:00zz01"), {2, 2, 2, 2, 2}},
        {"short entry", std::string("1:00000"), {2, 2, 2, 2, 2}},
        {"readable part", std::string("1:000009010008??0107"), {9, 8, 2, 2, 2}},
        {"trailing partial entry", std::string("1:0000090100"), {9, 2, 2, 2, 2}},
        {"position out of range", std::string("1:FF0001640003000004"), {4, 2, 2, 2, 2}},
        {"repeated position", std::string("1:010005010006"), {2, 5, 2, 2, 2}},
        {"lower case", std::string("1:03ffff"), {2, 2, 2, -1, 2}},
        {"position past the file", std::string("1:090001"), {2, 2, 2, 2, 2}},
        {"much too long", "1:" + std::string(2000, '0'), {0, 2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SetWarehouseRecords({Warehouse(1, 2), Warehouse(1, 2), Warehouse(1, 2), Warehouse(1, 2),
                                  Warehouse(1, 2)});
        if (c.journal)
            sim::SetIniValue(kFile, kSection, kKey, *c.journal);
        else
            sim::EraseIniValue(kFile, kSection, kKey);
        sim::ClearCalls();
        ASSERT_EQ(plugin.Setup(0), 0);
        EXPECT_EQ(Modes(), c.expected);
        EXPECT_TRUE(sim::WarehouseProtocolFaults().empty());
        plugin.Attach(nullptr, nullptr);
    }
}

TEST_F(JournalTest, FailedJournalReadIsNoJournal) {
    sim::SetWarehouseRecords({Warehouse(1, 2)});
    sim::SetIniValue(kFile, kSection, kKey, "1:000000");
    sim::FailIni(1);
    ASSERT_EQ(plugin.Setup(0), 0);
    EXPECT_EQ(Modes(), (std::vector<int16_t>{2}));
    EXPECT_TRUE(sim::CallsOf(50516).empty()) << "no recovery pass without a journal";
}

}  // namespace
