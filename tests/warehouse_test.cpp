// The warehouse override around the host's approval: every warehouse that takes
// part carries mode 2 while the host's handler runs and has its own mode back
// afterwards, through the exact calls of the host's file entries.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "plugin.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"
#include "simhost/warehouse.h"
#include "warehouse_records.h"

namespace {

constexpr uint32_t kApproval = 0x4100;
using records::kMode;
using records::kTakesPart;

using sim::WarehouseBytes;

using records::ModeOf;
using records::Warehouse;

WarehouseBytes WithMode(WarehouseBytes record, int16_t mode) {
    std::memcpy(record.data() + kMode, &mode, 2);
    return record;
}

std::string Ordinals(const std::vector<sim::Call>& calls) {
    std::string out;
    for (const sim::Call& c : calls) {
        if (!out.empty()) out += ' ';
        out += std::to_string(c.ordinal);
    }
    return out;
}

std::vector<uint32_t> OrdinalsOf(const std::vector<sim::Call>& calls) {
    std::vector<uint32_t> out;
    for (const sim::Call& c : calls) out.push_back(c.ordinal);
    return out;
}

std::vector<int> WrittenPositions(const std::vector<sim::Call>& pass) {
    std::vector<int> out;
    for (const sim::Call& c : pass)
        if (c.ordinal == 52287) out.push_back(static_cast<int>(c.args[1]));
    return out;
}

std::vector<int> Range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
}

// The calls of one pass that opens the file and visits positions 0 to n-1,
// writing those in `written`.
std::vector<uint32_t> OpenedPass(int n, const std::vector<int>& written) {
    std::vector<uint32_t> pass = {51425, 52465, 50516, 52228};
    for (int i = 0; i < n; ++i) {
        pass.insert(pass.end(), {52232, 52235, 52286});
        for (int w : written)
            if (w == i) pass.push_back(52287);
    }
    pass.insert(pass.end(), {52230, 52302});
    return pass;
}

// A pass whose open failed; its box comes after the approval (below).
const std::vector<uint32_t> kFailedOpen = {51425, 52465, 50516};

class WarehouseTest : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        AttachAndSetUp();
        sim::SetBehaviour(sim::kLineTableHandler, [this](sim::Call&) {
            during = sim::WarehouseRecords();
            if (whileApproving) whileApproving();
            return 0x600Du;
        });
    }
    void TearDown() override {
        if (checkProtocol)
            for (const std::string& fault : sim::WarehouseProtocolFaults()) ADD_FAILURE() << "host saw: " << fault;
        PluginTest::TearDown();
    }

    // The host approves a document: the hook runs with event 0x4100. The log
    // then holds this approval only, split into the two passes.
    void Approve() {
        sim::ClearCalls();
        WatchBoxes();
        // A document without lines.
        auto* count = reinterpret_cast<int32_t*>(sim::AllocGuarded(sizeof(int32_t)));
        *count = 0;
        auto** lines = reinterpret_cast<uint8_t**>(sim::AllocGuarded(sizeof(uint8_t*)));
        lines[0] = sim::AllocGuarded(515);
        void* hook = sim::Table(45)->eventHandler;
        EXPECT_EQ(CallChecked(hook, Conv::Stdcall,
                              {kApproval, 0, Arg(count), Arg(lines), 0, Arg(sim::Table(45)), 0, 0, 0, 0, 0}),
                  0x600Du);
        overridePass.clear();
        restorePass.clear();
        const std::vector<sim::Call> calls = CallsWithoutJournal();
        size_t i = 0;
        for (; i < calls.size() && calls[i].ordinal != sim::kLineTableHandler; ++i) overridePass.push_back(calls[i]);
        ASSERT_LT(i, calls.size()) << "the host's handler was not called";
        for (++i; i < calls.size(); ++i) {
            restorePass.push_back(calls[i]);
            if (calls[i].ordinal == 52302 || (calls[i].ordinal == 50516 && calls[i].result == 0)) break;
        }
        // The boxes: every one after 33197, once the lock is given back.
        boxes.clear();
        const size_t end = LastCallOf(33197);
        for (const BoxSeen& box : BoxesSeen()) {
            if (box.flags == 512) continue;  // the reconciliation's wait notice, where the contract has it
            EXPECT_GT(box.at, end) << "a box before 33197: " << Escaped(box.text);
            EXPECT_TRUE(box.lockFree) << "a box shown under the lock: " << Escaped(box.text);
            boxes.push_back(box);
        }
    }

    // The boxes after the approval that have this text.
    std::vector<BoxSeen> BoxesSaying(const std::string& text) const {
        std::vector<BoxSeen> out;
        for (const BoxSeen& box : boxes)
            if (box.text == text) out.push_back(box);
        return out;
    }

    void ExpectRecords(const std::vector<WarehouseBytes>& expected, const std::vector<WarehouseBytes>& actual,
                       const char* when) {
        ASSERT_EQ(actual.size(), expected.size()) << when;
        for (size_t i = 0; i < expected.size(); ++i) {
            if (actual[i] == expected[i]) continue;
            ADD_FAILURE() << when << ": warehouse " << i << " expected mode " << ModeOf(expected[i]) << ", came "
                          << ModeOf(actual[i])
                          << (WithMode(actual[i], 0) == WithMode(expected[i], 0) ? "" : ", and other bytes changed");
        }
    }

    std::vector<WarehouseBytes> during;  // the stored file while the host's handler ran
    std::function<void()> whileApproving;
    std::vector<sim::Call> overridePass, restorePass;
    std::vector<BoxSeen> boxes;
    bool checkProtocol = true;
};

// Every mode, whatever its value, comes back exactly; the rest of each record
// is written back as it was read; mode 2 is written in both passes all the same.
TEST_F(WarehouseTest, EveryModeComesBackExactly) {
    const int16_t modes[] = {0, 1, 2, 7, -1, 0x7FFF, -32768, 0x0102};
    const uint8_t takesPart[] = {1, 0x80, 0xFF, 1, 2, 1, 1, 0x40};
    std::vector<WarehouseBytes> before, approving;
    for (int i = 0; i < 8; ++i) {
        before.push_back(Warehouse(i, takesPart[i], modes[i]));
        approving.push_back(WithMode(before.back(), 2));
    }
    sim::SetWarehouseRecords(before);
    Approve();
    ExpectRecords(approving, during, "while approving");
    ExpectRecords(before, sim::WarehouseRecords(), "after the approval");
    EXPECT_EQ(WrittenPositions(overridePass), Range(0, 8));
    EXPECT_EQ(WrittenPositions(restorePass), Range(0, 8));
    EXPECT_FALSE(sim::WarehouseOpen()) << "the file must be closed after the approval";
}

// Both passes, call by call, with their arguments.
TEST_F(WarehouseTest, PassesCallTheFileEntriesExactly) {
    sim::SetWarehouseRecords({Warehouse(0, 1, 0), Warehouse(1, 1, 1)});
    Approve();
    const uint32_t file = Arg(sim::WarehouseDescriptor());
    for (const auto* pass : {&overridePass, &restorePass}) {
        SCOPED_TRACE(pass == &overridePass ? "override pass" : "restore pass");
        ASSERT_EQ(OrdinalsOf(*pass), OpenedPass(2, {0, 1})) << "came " << Ordinals(*pass);
        const auto& p = *pass;
        const uint32_t descriptorAddress = p[0].args[1], buffer = p[0].args[2];
        EXPECT_EQ(p[0].args[0], 3u);
        EXPECT_NE(descriptorAddress, 0u);
        EXPECT_NE(buffer, 0u);
        EXPECT_EQ(p[0].args[3], 0u);
        EXPECT_EQ(p[1].args, (std::vector<uint32_t>{file, 255}));
        ASSERT_EQ(p[2].args.size(), 4u);
        EXPECT_EQ(p[2].args[0], 3u);
        EXPECT_EQ(p[2].args[1], buffer) << "50516 takes the buffer that 51425 filled";
        EXPECT_EQ(p[2].args[2], file);
        EXPECT_EQ(p[3].args, std::vector<uint32_t>{812});
        for (uint32_t i = 0; i < 2; ++i) {
            const size_t at = 4 + 4 * i;
            EXPECT_EQ(p[at].args, (std::vector<uint32_t>{i, 2}));
            EXPECT_EQ(p[at + 1].args, std::vector<uint32_t>{0});
            EXPECT_EQ(p[at + 2].args, (std::vector<uint32_t>{0, i, file, 0, sim::kWarehouseHandle}));
            EXPECT_EQ(p[at + 3].args, (std::vector<uint32_t>{0, i, file, 0, sim::kWarehouseHandle}));
        }
        EXPECT_TRUE(p[12].args.empty());
        ASSERT_EQ(p[13].args.size(), 4u);
        EXPECT_EQ(p[13].args[0], sim::kWarehouseWriteOk) << "the close takes the last write's result";
        EXPECT_EQ(p[13].args[1], 0u);
        EXPECT_NE(p[13].args[2], 0u);
        EXPECT_EQ(p[13].args[3], 0u);
    }
}

// A record whose byte 2 is 0 is read in both passes and written in neither.
TEST_F(WarehouseTest, RecordsLeftOutAreNeverWritten) {
    const std::vector<WarehouseBytes> before = {Warehouse(0, 0, 5), Warehouse(1, 1, 5), Warehouse(2, 0, 0),
                                                Warehouse(3, 1, 0), Warehouse(4, 0, -1)};
    sim::SetWarehouseRecords(before);
    Approve();
    ExpectRecords({before[0], WithMode(before[1], 2), before[2], WithMode(before[3], 2), before[4]}, during,
                  "while approving");
    ExpectRecords(before, sim::WarehouseRecords(), "after the approval");
    EXPECT_EQ(OrdinalsOf(overridePass), OpenedPass(5, {1, 3})) << "came " << Ordinals(overridePass);
    EXPECT_EQ(OrdinalsOf(restorePass), OpenedPass(5, {1, 3})) << "came " << Ordinals(restorePass);
}

TEST_F(WarehouseTest, EmptyFileIsOpenedAndClosed) {
    sim::SetWarehouseRecords({});
    Approve();
    for (const auto* pass : {&overridePass, &restorePass}) {
        ASSERT_EQ(OrdinalsOf(*pass), OpenedPass(0, {})) << "came " << Ordinals(*pass);
        EXPECT_EQ(pass->back().args[0], 1u) << "the close takes status 1 when no position was visited";
    }
}

// The status handed to the close is the result of the pass's last read or write.
TEST_F(WarehouseTest, CloseTakesTheLastReadOrWriteResult) {
    const struct {
        const char* what;
        std::vector<WarehouseBytes> file;
        int failRead;
        std::vector<int> failWrites;
        uint32_t status;
        uint32_t restoreStatus;
    } cases[] = {
        {"last record written", {Warehouse(0, 1, 0), Warehouse(1, 1, 0)}, -1, {}, sim::kWarehouseWriteOk,
         sim::kWarehouseWriteOk},
        {"last record left out", {Warehouse(0, 1, 0), Warehouse(1, 0, 0)}, -1, {}, sim::kWarehouseReadOk,
         sim::kWarehouseReadOk},
        // The override's write of mode 2 failed, so the record kept its own
        // mode and the restore has nothing to write there.
        {"last write fails", {Warehouse(0, 1, 0), Warehouse(1, 1, 0)}, -1, {1}, 0, sim::kWarehouseReadOk},
        {"an earlier write fails", {Warehouse(0, 1, 0), Warehouse(1, 1, 0)}, -1, {0}, sim::kWarehouseWriteOk,
         sim::kWarehouseWriteOk},
        {"a read fails", {Warehouse(0, 1, 0), Warehouse(1, 1, 0), Warehouse(2, 1, 0)}, 1, {}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SetWarehouseRecords(c.file);
        sim::FailWarehouseReadAt(c.failRead);
        sim::FailWarehouseWritesAt(c.failWrites);
        Approve();
        ASSERT_EQ(overridePass.back().ordinal, 52302u);
        ASSERT_EQ(restorePass.back().ordinal, 52302u);
        EXPECT_EQ(overridePass.back().args[0], c.status) << "override pass";
        EXPECT_EQ(restorePass.back().args[0], c.restoreStatus) << "restore pass";
    }
}

TEST_F(WarehouseTest, OpenFailureShowsTheMessageAndDoesNothingElse) {
    const std::vector<WarehouseBytes> before = {Warehouse(0, 1, 0), Warehouse(1, 1, 7)};
    sim::SetWarehouseRecords(before);
    sim::FailWarehouseOpen(true);
    Approve();
    ExpectRecords(before, during, "while approving");
    ExpectRecords(before, sim::WarehouseRecords(), "after the approval");
    const std::string text = sim::Utf8ToMazovia(
        "Błąd w _fopensw_check-zmienWszystkieMagazynyNaMinusy!\nOperacja niekompletna!");
    for (const auto* pass : {&overridePass, &restorePass}) {
        SCOPED_TRACE(pass == &overridePass ? "override pass" : "restore pass");
        ASSERT_EQ(OrdinalsOf(*pass), kFailedOpen) << "came " << Ordinals(*pass);
    }
    // One box for each pass, after the approval; between them the box that
    // says why the document went without the override.
    ASSERT_EQ(boxes.size(), 3u);
    for (const BoxSeen& message : {boxes[0], boxes[2]}) {
        EXPECT_EQ(message.title, sim::Utf8ToMazovia("Błąd"));
        EXPECT_EQ(message.text, text) << "came " << Escaped(message.text);
        EXPECT_EQ(message.flags, 1u);
    }
    EXPECT_NE(boxes[1].text.find(sim::Utf8ToMazovia("nie udało się otworzyć pliku magazynów")), std::string::npos)
        << "came " << Escaped(boxes[1].text);
}

// An override that could not open the file saved nothing, so the restore that
// follows writes nothing, not even modes that an earlier approval saved.
TEST_F(WarehouseTest, RestoreAfterAFailedOverrideWritesNothing) {
    sim::SetWarehouseRecords({Warehouse(0, 1, 5), Warehouse(1, 1, 6)});
    Approve();
    // Someone changes the modes between the two approvals.
    const std::vector<WarehouseBytes> changed = {Warehouse(0, 1, 9), Warehouse(1, 1, 0)};
    sim::SetWarehouseRecords(changed);
    sim::FailWarehouseOpen(true);
    whileApproving = [] { sim::FailWarehouseOpen(false); };
    Approve();
    ASSERT_EQ(OrdinalsOf(overridePass), kFailedOpen) << "came " << Ordinals(overridePass);
    EXPECT_EQ(OrdinalsOf(restorePass), OpenedPass(2, {})) << "came " << Ordinals(restorePass);
    ExpectRecords(changed, sim::WarehouseRecords(), "after the approval");
}

// The restore cannot open the file: the warehouses keep mode 2 and the user is told.
TEST_F(WarehouseTest, RestoreThatCannotOpenLeavesTheOverride) {
    const std::vector<WarehouseBytes> before = {Warehouse(0, 1, 0), Warehouse(1, 1, 1)};
    sim::SetWarehouseRecords(before);
    whileApproving = [] { sim::FailWarehouseOpen(true); };
    Approve();
    EXPECT_EQ(OrdinalsOf(restorePass), kFailedOpen) << "came " << Ordinals(restorePass);
    ExpectRecords({WithMode(before[0], 2), WithMode(before[1], 2)}, sim::WarehouseRecords(), "after the approval");
    // After the approval: the contract's box, then the warehouses it left at mode 2.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, sim::Utf8ToMazovia("Błąd w _fopensw_check-zmienWszystkieMagazynyNaMinusy!\nOperacja "
                                                "niekompletna!"));
    EXPECT_NE(boxes[1].text.find(sim::Utf8ToMazovia("Nie udało się przywrócić własnych trybów")), std::string::npos);
    EXPECT_NE(boxes[1].text.find("1: 0, 2: 1"), std::string::npos) << "came " << Escaped(boxes[1].text);
}

// The override stops at a failed read at position k: from k on nothing is
// saved or changed, and the restore, which reads them all, leaves them alone.
TEST_F(WarehouseTest, OverrideReadFailureAtKLeavesTheRestAlone) {
    for (int k : {0, 2, 4}) {
        SCOPED_TRACE(testing::Message() << "read fails at " << k);
        std::vector<WarehouseBytes> before, approving;
        for (int i = 0; i < 5; ++i) {
            before.push_back(Warehouse(i, 1, static_cast<int16_t>(i + 3)));
            approving.push_back(i < k ? WithMode(before.back(), 2) : before.back());
        }
        sim::SetWarehouseRecords(before);
        sim::FailWarehouseReadAt(k);
        // Records from k on change while the host approves: the restore must not touch them.
        whileApproving = [k] {
            sim::FailWarehouseReadAt(-1);
            for (int i = k; i < 5; ++i) sim::SetWarehouseRecordAt(i, Warehouse(i, 1, 40));
        };
        Approve();
        ExpectRecords(approving, during, "while approving");
        EXPECT_EQ(overridePass.back().args[0], 0u) << "the close takes status 0 after a failed read";
        EXPECT_EQ(WrittenPositions(restorePass), Range(0, k));
        std::vector<WarehouseBytes> after = before;
        for (int i = k; i < 5; ++i) after[static_cast<size_t>(i)] = Warehouse(i, 1, 40);
        ExpectRecords(after, sim::WarehouseRecords(), "after the approval");
    }
}

// The restore stops at a failed read: the positions before it have their modes back.
TEST_F(WarehouseTest, RestoreReadFailureStopsTheRestore) {
    const std::vector<WarehouseBytes> before = {Warehouse(0, 1, 0), Warehouse(1, 1, 1), Warehouse(2, 1, 7)};
    sim::SetWarehouseRecords(before);
    whileApproving = [] { sim::FailWarehouseReadAt(1); };
    Approve();
    EXPECT_EQ(WrittenPositions(restorePass), std::vector<int>{0});
    EXPECT_EQ(restorePass.back().args[0], 0u);
    ExpectRecords({before[0], WithMode(before[1], 2), WithMode(before[2], 2)}, sim::WarehouseRecords(),
                  "after the approval");
}

// A restore that opened the file but could not read or write back a mode that
// the override saved leaves that warehouse at mode 2: the user is told once,
// right after the close. A restore that gave back every saved mode says nothing.
TEST_F(WarehouseTest, RestoreThatCannotGiveEveryModeBackTellsTheUser) {
    const std::string text = sim::Utf8ToMazovia(
        "Błąd odczytu lub zapisu magazynu-zmienWszystkieMagazynyNaMinusy!\nOperacja niekompletna!");
    const std::vector<WarehouseBytes> before = {Warehouse(0, 1, 0), Warehouse(1, 1, 1), Warehouse(2, 1, 7)};
    const struct {
        const char* what;
        void (*beforeApproval)();
        void (*whileApproving)();
        std::vector<WarehouseBytes> after;
        bool told;
    } cases[] = {
        {"the restore's read fails", [] {}, [] { sim::FailWarehouseReadAt(1); },
         {before[0], WithMode(before[1], 2), WithMode(before[2], 2)}, true},
        {"the restore's last write fails", [] {}, [] { sim::FailWarehouseWritesAt({2}); },
         {before[0], before[1], WithMode(before[2], 2)}, true},
        {"nothing fails", [] {}, [] {}, before, false},
        {"the override's read failed at the same position", [] { sim::FailWarehouseReadAt(1); }, [] {},
         before, false},
        {"the override's write failed", [] { sim::FailWarehouseWritesAt({1}); },
         [] { sim::FailWarehouseWritesAt({}); }, before, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SetWarehouseRecords(before);
        c.beforeApproval();
        whileApproving = c.whileApproving;
        Approve();
        sim::FailWarehouseReadAt(-1);
        sim::FailWarehouseWritesAt({});
        ExpectRecords(c.after, sim::WarehouseRecords(), "after the approval");

        const std::vector<BoxSeen> told = BoxesSaying(text);
        ASSERT_EQ(told.size(), c.told ? 1u : 0u) << "messages that the restore is incomplete";
        if (!c.told) continue;
        EXPECT_EQ(told[0].title, sim::Utf8ToMazovia("Błąd"));
        EXPECT_EQ(told[0].flags, 1u);
        // Then the journal names the warehouses left at mode 2.
        size_t at = 0;
        while (at < boxes.size() && boxes[at].text != text) ++at;
        ASSERT_LT(at + 1, boxes.size()) << "the warehouses it left at mode 2 are named after it";
        EXPECT_NE(boxes[at + 1].text.find(sim::Utf8ToMazovia("udało się przywrócić własnych trybów")), std::string::npos)
            << "came " << Escaped(boxes[at + 1].text);
    }
}

// A record that the override left out is not written by the restore, even when
// it takes part by then.
TEST_F(WarehouseTest, RecordLeftOutByTheOverrideIsNotRestored) {
    const std::vector<WarehouseBytes> before = {Warehouse(0, 1, 1), Warehouse(1, 0, 4), Warehouse(2, 1, 1)};
    sim::SetWarehouseRecords(before);
    const WarehouseBytes joined = Warehouse(1, 1, 9);
    whileApproving = [joined] { sim::SetWarehouseRecordAt(1, joined); };
    Approve();
    EXPECT_EQ(WrittenPositions(restorePass), (std::vector<int>{0, 2}));
    ExpectRecords({before[0], joined, before[2]}, sim::WarehouseRecords(), "after the approval");
}

// A failed write does not end the pass; the warehouse keeps its own mode.
TEST_F(WarehouseTest, FailedWriteDoesNotEndThePass) {
    const std::vector<WarehouseBytes> before = {Warehouse(0, 1, 3), Warehouse(1, 1, 4), Warehouse(2, 1, 5)};
    sim::SetWarehouseRecords(before);
    sim::FailWarehouseWritesAt({1});
    whileApproving = [] { sim::FailWarehouseWritesAt({}); };
    Approve();
    ExpectRecords({WithMode(before[0], 2), before[1], WithMode(before[2], 2)}, during, "while approving");
    ExpectRecords(before, sim::WarehouseRecords(), "after the approval");
}

// 150 warehouses: the first 100 are overridden and restored, the others keep
// their own mode throughout and are never written; nothing is lost.
TEST_F(WarehouseTest, HundredFiftyWarehousesAllComeBack) {
    std::vector<WarehouseBytes> before, approving;
    for (int i = 0; i < 150; ++i) {
        before.push_back(Warehouse(i, 1, static_cast<int16_t>(i * 37 - 100)));
        approving.push_back(i < 100 ? WithMode(before.back(), 2) : before.back());
    }
    sim::SetWarehouseRecords(before);
    Approve();
    ExpectRecords(approving, during, "while approving");
    ExpectRecords(before, sim::WarehouseRecords(), "after the approval");
    EXPECT_EQ(WrittenPositions(overridePass), Range(0, 100));
    EXPECT_EQ(WrittenPositions(restorePass), Range(0, 100));

    // A second approval over the same file gives the same result.
    Approve();
    ExpectRecords(approving, during, "while approving again");
    ExpectRecords(before, sim::WarehouseRecords(), "after the second approval");
}

// A host that hands out no descriptor: no record is worked on and the file is closed.
TEST_F(WarehouseTest, MissingDescriptorTouchesNoRecord) {
    checkProtocol = false;
    const std::vector<WarehouseBytes> before = {Warehouse(0, 1, 0), Warehouse(1, 1, 1)};
    sim::SetWarehouseRecords(before);
    sim::SetBehaviour(51425, [](sim::Call&) { return 0u; });
    Approve();
    for (const auto* pass : {&overridePass, &restorePass})
        EXPECT_EQ(OrdinalsOf(*pass), OpenedPass(0, {})) << "came " << Ordinals(*pass);
    ExpectRecords(before, sim::WarehouseRecords(), "after the approval");
}

}  // namespace
