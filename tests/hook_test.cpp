// The hook on the event handler of Tspr_dok: installation and removal, events
// passed straight through, and the fixed sequence around the host's approval.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "plugin.h"
#include "simhost/settings.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"
#include "simhost/warehouse.h"

namespace {

constexpr uint32_t kApproval = 0x4100;
using Args = std::array<uint32_t, 11>;

uint32_t CallEvent(const void* handler, const Args& a) {
    return CallChecked(handler, Conv::Stdcall, {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]});
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string Ordinals(const std::vector<uint32_t>& ordinals) {
    std::string out;
    for (uint32_t o : ordinals) {
        if (!out.empty()) out += ' ';
        out += std::to_string(o);
    }
    return out;
}

// One warehouse pass over a file of n records that all take part.
std::vector<uint32_t> WarehousePass(int n) {
    std::vector<uint32_t> pass = {51425, 52465, 50516, 52228};
    for (int i = 0; i < n; ++i) pass.insert(pass.end(), {52232, 52235, 52286, 52287});
    pass.insert(pass.end(), {52230, 52302});
    return pass;
}

// A document of the host: its line count, the array of line pointers and the
// lines, all in guarded host memory, kept until the fixture goes.
struct Document {
    static constexpr int kLines = 3;
    Document() {
        count = reinterpret_cast<int32_t*>(sim::AllocGuarded(sizeof(int32_t)));
        *count = kLines;
        lines = reinterpret_cast<uint8_t**>(sim::AllocGuarded(kLines * sizeof(uint8_t*)));
        for (int i = 0; i < kLines; ++i) lines[i] = sim::AllocGuarded(515, static_cast<uint8_t>(0x30 + i));
    }
    ~Document() {
        for (int i = 0; i < kLines; ++i) sim::FreeGuarded(lines[i]);
        sim::FreeGuarded(reinterpret_cast<uint8_t*>(lines));
        sim::FreeGuarded(reinterpret_cast<uint8_t*>(count));
    }
    // The eleven handler arguments of an event over this document.
    Args EventArgs(uint32_t event) const {
        return {event, 0x2222, Arg(count), Arg(lines), 0x5555, Arg(sim::Table(45)), 0x7777, 0x8888,
                0x9999, 0xAAAA, 0xBBBB};
    }
    int32_t* count;
    uint8_t** lines;
};

class HookTest : public PluginTest {
protected:
    void* Field() const { return sim::Table(45)->eventHandler; }
    int32_t Detach() { return plugin.Attach(nullptr, nullptr); }
    Document document;
};

TEST_F(HookTest, SetUpPutsTheHookIntoTheDescriptor) {
    AttachAndSetUp();
    EXPECT_NE(Field(), nullptr);
    EXPECT_NE(Field(), sim::LineTableHandler()) << "the host's own handler is still in Tspr_dok";
}

// Every event but the approval reaches the host's handler with all eleven
// arguments and gives back its result, with nothing else called.
TEST_F(HookTest, OtherEventsPassStraightThrough) {
    AttachAndSetUp();
    const struct {
        uint32_t event;
        uint32_t result;
    } cases[] = {
        {0, 0}, {1, 1}, {0x40FF, 0xFFFFFFFF}, {0x4101, 0x80000000}, {0x14100, 0x4100},
        {0xFFFF4100, 0x12345678}, {0x41000000, 0xDEADBEEF}, {0x00410000, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "event " << Hex(c.event));
        sim::SetResult(sim::kLineTableHandler, c.result);
        sim::ClearCalls();
        const Args args = {c.event, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB};
        EXPECT_EQ(CallEvent(Field(), args), c.result);
        ASSERT_EQ(sim::Calls().size(), 1u) << "expected the host's handler alone, came " << Ordinals(sim::CallOrder());
        const sim::Call& call = sim::Calls()[0];
        EXPECT_EQ(call.ordinal, sim::kLineTableHandler);
        EXPECT_EQ(call.args, std::vector<uint32_t>(args.begin(), args.end()));
    }
}

// The approval: override pass, host handler, restore pass, reconciliation,
// 52329 with the count as it is now, 33197 with -5 in ECX.
TEST_F(HookTest, ApprovalRunsInItsFixedOrder) {
    AttachAndSetUp();
    const int warehouses = static_cast<int>(sim::WarehouseRecords().size());
    // The host's approval takes a line away: 52329 must see the count read again.
    sim::SetBehaviour(sim::kLineTableHandler, [this](sim::Call&) {
        *document.count = 2;
        return 0x1234u;
    });
    sim::ClearCalls();
    const Args args = document.EventArgs(kApproval);
    EXPECT_EQ(CallEvent(Field(), args), 0x1234u);

    const std::vector<uint32_t> order = CallOrderWithoutJournal();
    const std::vector<uint32_t> pass = WarehousePass(warehouses);
    std::vector<uint32_t> head = pass;
    head.push_back(sim::kLineTableHandler);
    head.insert(head.end(), pass.begin(), pass.end());
    ASSERT_GE(order.size(), head.size() + 2) << "came " << Ordinals(order);
    EXPECT_EQ(std::vector<uint32_t>(order.begin(), order.begin() + static_cast<long>(head.size())), head)
        << "override, host handler, restore expected; came " << Ordinals(order);

    // Between the restore and 52329 only the reconciliation runs; it starts with table 44.
    const std::vector<sim::Call> calls = CallsWithoutJournal();
    const size_t reconcile = head.size();
    const size_t last = calls.size() - 2;
    if (last > reconcile) {
        EXPECT_EQ(calls[reconcile].ordinal, 52256u) << "came " << Ordinals(order);
        EXPECT_EQ(calls[reconcile].args, std::vector<uint32_t>{44});
    }
    EXPECT_EQ(calls[last].ordinal, 52329u) << "came " << Ordinals(order);
    EXPECT_EQ(calls[last].args, (std::vector<uint32_t>{Arg(document.lines), 2, Arg(sim::Table(45)), 0x8888}))
        << "52329 takes the lines, the count read again, the line table and the eighth argument";
    EXPECT_EQ(calls[last + 1].ordinal, 33197u);
    EXPECT_EQ(calls[last + 1].args, std::vector<uint32_t>{static_cast<uint32_t>(-5)}) << "ECX must hold -5";

    const auto handler = sim::CallsOf(sim::kLineTableHandler);
    ASSERT_EQ(handler.size(), 1u);
    EXPECT_EQ(handler[0].args, std::vector<uint32_t>(args.begin(), args.end()))
        << "the host's handler must get the approval's eleven arguments unchanged";
}

// The plug-in's own notices (kept while the lock was held, here that the lock
// file cannot be opened) come after the host's sequence has ended: 33197
// right after 52329, as the host has them, then the notice as the last call.
TEST_F(HookTest, OwnNoticesComeAfter33197) {
    AttachAndSetUp();
    DeleteFileA(sim::LockFile().c_str());
    ASSERT_TRUE(CreateDirectoryA(sim::LockFile().c_str(), nullptr)) << "a folder in the lock file's place";
    sim::ClearCalls();
    CallEvent(Field(), document.EventArgs(kApproval));
    RemoveDirectoryA(sim::LockFile().c_str());

    const std::vector<sim::Call> calls = CallsWithoutJournal();
    ASSERT_GE(calls.size(), 3u);
    const size_t end = calls.size();
    EXPECT_EQ(calls[end - 3].ordinal, 52329u) << "came " << Ordinals(CallOrderWithoutJournal());
    EXPECT_EQ(calls[end - 2].ordinal, 33197u) << "33197 directly after 52329; came " << Ordinals(CallOrderWithoutJournal());
    EXPECT_EQ(calls[end - 1].ordinal, 52028u) << "the notice after 33197; came " << Ordinals(CallOrderWithoutJournal());
    ASSERT_GE(calls[end - 1].texts.size(), 2u);
    EXPECT_NE(calls[end - 1].texts[1].find(sim::Utf8ToMazovia("Nie mogę otworzyć pliku blokady")), std::string::npos);
}

// Whatever fails around it, the host gets its own handler's result.
TEST_F(HookTest, ApprovalGivesTheHostItsHandlersResult) {
    const struct {
        const char* what;
        void (*arrange)();
    } cases[] = {
        {"nothing fails", [] {}},
        {"the warehouse file cannot be opened", [] { sim::FailWarehouseOpen(true); }},
        {"a warehouse cannot be read", [] { sim::FailWarehouseReadAt(1); }},
        {"a warehouse cannot be written", [] { sim::FailWarehouseWritesAt({0, 1, 2}); }},
        {"the entries after it answer oddly",
         [] {
             sim::SetResult(52329, 0xFFFFFFFF);
             sim::SetResult(33197, 0xFFFFFFFF);
         }},
    };
    AttachAndSetUp();
    for (const auto& c : cases) {
        for (uint32_t result : {0u, 1u, 0xFFFFFFFFu, 0x80004100u}) {
            SCOPED_TRACE(std::string(c.what) + ", handler result " + Hex(result));
            sim::ClearCalls();
            c.arrange();
            sim::SetResult(sim::kLineTableHandler, result);
            EXPECT_EQ(CallEvent(Field(), document.EventArgs(kApproval)), result);
            EXPECT_EQ(sim::CallsOf(sim::kLineTableHandler).size(), 1u);
            // The sequence ran to its end: 33197, then only the boxes kept for
            // after the lock.
            const std::vector<uint32_t> order = sim::CallOrder();
            const auto end = std::find(order.rbegin(), order.rend(), 33197u);
            ASSERT_NE(end, order.rend()) << "the sequence must run to its end; came " << Ordinals(order);
            for (auto after = end.base(); after != order.end(); ++after)
                EXPECT_EQ(*after, 52028u) << "after 33197 only boxes; came " << Ordinals(order);
            sim::FailWarehouseOpen(false);
            sim::FailWarehouseReadAt(-1);
            sim::FailWarehouseWritesAt({});
            sim::SetResult(52329, 0);
            sim::SetResult(33197, 0);
        }
    }
}

TEST_F(HookTest, InstallTwiceThenRemoveGivesBackTheHostsHandler) {
    AttachAndSetUp();
    void* hook = Field();
    EXPECT_EQ(plugin.Setup(0), 0) << "a second set-up finds the hook in place";
    EXPECT_EQ(Field(), hook);
    EXPECT_EQ(Detach(), 0);
    EXPECT_EQ(Field(), sim::LineTableHandler()) << "the hook put itself back instead of the host's handler";

    // Events now reach the host directly; a second removal changes nothing.
    EXPECT_EQ(Detach(), 0);
    EXPECT_EQ(Field(), sim::LineTableHandler());
}

TEST_F(HookTest, RemovalWithoutAHookChangesNothing) {
    sim::Table(45)->eventHandler = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(Detach(), 0);
    EXPECT_EQ(Field(), reinterpret_cast<void*>(0x1234));
}

// After a removal the descriptor is looked up afresh.
TEST_F(HookTest, ReinstallAfterRemovalHooksTheCurrentDescriptor) {
    AttachAndSetUp();
    EXPECT_EQ(Detach(), 0);
    sim::SetTable(45, 515);  // the host's new descriptor of Tspr_dok
    ASSERT_EQ(plugin.Setup(0), 0);
    EXPECT_NE(Field(), sim::LineTableHandler());
    sim::SetResult(sim::kLineTableHandler, 99);
    EXPECT_EQ(CallEvent(Field(), document.EventArgs(7)), 99u);
    EXPECT_EQ(Detach(), 0);
    EXPECT_EQ(Field(), sim::LineTableHandler());
}

// A descriptor that the hook cannot take: set-up fails, says so, registers no
// command, and leaves the host's handler where it is.
TEST_F(HookTest, FailedInstallationLeavesTheHostAlone) {
    const struct {
        const char* what;
        bool present;
        int16_t size;
    } cases[] = {{"no table 45", false, 0}, {"record size 514", true, 514}, {"record size -515", true, -515}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plugin.Unload();
        sim::Reset();
        ASSERT_TRUE(plugin.Load());
        if (c.present) sim::SetTable(45, c.size); else sim::RemoveTable(45);
        EXPECT_EQ(plugin.Setup(0), -1);
        const auto shown = sim::CallsOf(52030);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].texts[0], "Program wymaga nowszej wtyczki!");
        EXPECT_TRUE(sim::CallsOf(52081).empty()) << "no command may be registered";
        if (!c.present) continue;
        EXPECT_EQ(Field(), sim::LineTableHandler());
        EXPECT_EQ(Detach(), 0);
        EXPECT_EQ(Field(), sim::LineTableHandler());
    }
}

// An empty handler field: the hook never calls a null handler, answers 0, and
// the removal leaves the field empty again.
TEST_F(HookTest, EmptyHandlerFieldIsNeverCalled) {
    sim::Table(45)->eventHandler = nullptr;
    AttachAndSetUp();
    ASSERT_NE(Field(), nullptr);
    sim::ClearCalls();
    EXPECT_EQ(CallEvent(Field(), document.EventArgs(0x4101)), 0u);
    EXPECT_TRUE(sim::Calls().empty()) << "came " << Ordinals(sim::CallOrder());

    EXPECT_EQ(CallEvent(Field(), document.EventArgs(kApproval)), 0u);
    EXPECT_EQ(sim::CallOrder().back(), 33197u);
    EXPECT_EQ(sim::CallsOf(52302).size(), 2u) << "both warehouse passes run";

    EXPECT_EQ(Detach(), 0);
    EXPECT_EQ(Field(), nullptr) << "the stand-in must not be left in the host's descriptor";
}

}  // namespace
