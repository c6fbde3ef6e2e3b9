// The entry points 30001, 30008 and 30009: what the host gets back and what it sees called.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "plugin.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"

namespace {

const std::string kDescription = "Zatwierdzanie na minus wybranych grup towarowych.";
const int kHost = 1;

using FrameTest = PluginTest;

// The host finds the entry points by ordinal only: 30001, 30008 and 30009
// answer, the slots between them are empty, and no name is exported.
TEST_F(FrameTest, EntryPointsAreExportedByOrdinalOnly) {
    for (uint32_t ordinal = 30000; ordinal <= 30010; ++ordinal) {
        const bool filled = ordinal == 30001 || ordinal == 30008 || ordinal == 30009;
        EXPECT_EQ(plugin.Ordinal(ordinal) != nullptr, filled) << "ordinal " << ordinal;
    }
    for (const char* name : {"PluginAttach", "PluginAttach@8", "_PluginAttach@8", "PluginSetup", "PluginForward"})
        EXPECT_EQ(GetProcAddress(plugin.Module(), name), nullptr) << name;
}

TEST_F(FrameTest, DetachBeforeAnySetUpStillRemovesTheCommand) {
    char buffer[64];
    std::memset(buffer, 0xCC, sizeof buffer);
    EXPECT_EQ(plugin.Attach(nullptr, buffer), 0);
    EXPECT_EQ(sim::CallOrder(), std::vector<uint32_t>{52082});
    EXPECT_EQ(sim::CallsOf(52082)[0].args, std::vector<uint32_t>{31054});
    for (unsigned char c : buffer) ASSERT_EQ(c, 0xCC) << "the buffer is not used on detach";
}

TEST_F(FrameTest, AttachCopiesExactlyTheFiftyBytesOfTheDescription) {
    char buffer[64];
    std::memset(buffer, 0xCC, sizeof buffer);
    EXPECT_EQ(plugin.Attach(&kHost, buffer), 0);
    EXPECT_EQ(std::string(buffer, 50), kDescription + '\0');
    for (size_t i = 50; i < sizeof buffer; ++i)
        EXPECT_EQ(static_cast<unsigned char>(buffer[i]), 0xCC) << "byte " << i << " written";
}

TEST_F(FrameTest, AttachWithoutBufferOnlyAnswersTheCheck) {
    EXPECT_EQ(plugin.Attach(&kHost, nullptr), 0);
    EXPECT_EQ(sim::CallsOf(51594).size(), 1u);
}

TEST_F(FrameTest, IncompatibleHostStillGetsTheDescription) {
    for (uint32_t version : {111u, 113u, 0u}) {
        SCOPED_TRACE("interface version " + std::to_string(version));
        sim::SetInterfaceVersion(version);
        char buffer[64] = {};
        EXPECT_EQ(plugin.Attach(&kHost, buffer), -1);
        EXPECT_EQ(std::string(buffer), kDescription);
    }
}

TEST_F(FrameTest, SetUpInstallsTheHookAndRegistersTheCommand) {
    sim::Descriptor* lines = sim::Table(45);
    EXPECT_EQ(plugin.Attach(&kHost, nullptr), 0);
    EXPECT_EQ(plugin.Setup(0), 0);
    EXPECT_NE(lines->eventHandler, sim::LineTableHandler());
    ASSERT_EQ(sim::CallsOf(52081).size(), 1u);
    const auto* record = reinterpret_cast<const uint8_t*>(sim::CallsOf(52081)[0].args[0]);
    EXPECT_EQ(record[8] | record[9] << 8, 31054) << "the command record's identifier";

    EXPECT_EQ(plugin.Attach(nullptr, nullptr), 0);
    EXPECT_EQ(lines->eventHandler, sim::LineTableHandler()) << "detach puts the host's handler back";
    EXPECT_EQ(sim::CallOrder().back(), 52082u);
}

TEST_F(FrameTest, SecondSetUpFindsTheHookInPlaceAndRegistersAgain) {
    EXPECT_EQ(plugin.Setup(0), 0);
    EXPECT_EQ(plugin.Setup(0), 0);
    EXPECT_EQ(sim::CallsOf(52081).size(), 2u);
    EXPECT_EQ(sim::CallsOf(52256).size(), 1u) << "the second set-up does not look the table up again";
    plugin.Attach(nullptr, nullptr);
    EXPECT_EQ(sim::Table(45)->eventHandler, sim::LineTableHandler());
}

TEST_F(FrameTest, SetUpWithoutTheLineTableFails) {
    sim::RemoveTable(45);
    EXPECT_EQ(plugin.Setup(0), -1);
    ASSERT_EQ(sim::CallsOf(52030).size(), 1u);
    EXPECT_EQ(sim::CallsOf(52030)[0].texts[0], "Program wymaga nowszej wtyczki!");
    EXPECT_TRUE(sim::CallsOf(52081).empty()) << "no command after a failed set-up";
    EXPECT_TRUE(sim::CallsOf(52023).empty()) << "no notice after a failed set-up";
}

TEST_F(FrameTest, SetUpWithAWrongLineRecordSizeLeavesTheHandlerAlone) {
    sim::Descriptor* lines = sim::SetTable(45, 514);
    EXPECT_EQ(plugin.Setup(0), -1);
    EXPECT_EQ(lines->eventHandler, sim::LineTableHandler());
    EXPECT_EQ(sim::CallsOf(52030).size(), 1u);
}

TEST_F(FrameTest, NonZeroSetUpFlagShowsTheReportAndChangesNothing) {
    for (int32_t flag : {1, 5, -1}) {
        SCOPED_TRACE("flag " + std::to_string(flag));
        sim::ClearCalls();
        EXPECT_EQ(plugin.Setup(flag), 0);
        EXPECT_EQ(sim::Table(45)->eventHandler, sim::LineTableHandler());
        EXPECT_TRUE(sim::CallsOf(52081).empty());
    }
}

// The set-up reads the plug-in's own text settings, each once, each with a
// width below the 1,024 bytes of its buffer; a host that fills the whole
// buffer (no terminator in it) gets values cut to the width, and the set-up
// runs to its end: Dziennik names no usable path (the log's box, last),
// Blokada_czekaj counts as its longest, Magazyny_zapis is unreadable and
// cleared with its notice.
TEST_F(FrameTest, TextSettingsFilledToTheBuffersEndAreCutToTheirWidth) {
    std::vector<std::pair<std::string, int>> reads;
    sim::SetBehaviour(41399, [&reads](sim::Call& call) -> uint32_t {
        const std::string key = call.texts.at(2);
        // The lock's folder stays the test's own, so that the lock is taken.
        if (call.args.at(1) != 8 || key == "Katalog_wspolny") return sim::AreaAnswer(call);
        auto more = reinterpret_cast<va_list>(call.args.at(5));
        reads.emplace_back(key, va_arg(more, int));
        std::memset(va_arg(more, char*), key == "Blokada_czekaj" ? '7' : 'x', 1024);
        return 0;
    });
    ASSERT_EQ(plugin.Attach(&kHost, nullptr), 0);
    sim::ClearCalls();
    EXPECT_EQ(plugin.Setup(0), 0);
    const std::vector<std::pair<std::string, int>> expected = {
        {"Dziennik", 259}, {"Blokada_czekaj", 1023}, {"Blokada_poprzednia", 1023}, {"Magazyny_zapis", 1023}};
    EXPECT_EQ(reads, expected) << "each own setting once, with its width";
    int cleared = 0;
    for (const sim::Call& c : sim::CallsOf(41399))
        cleared += c.args.at(1) == 9 && c.texts.at(2) == "Magazyny_zapis" && c.texts.at(3).empty();
    EXPECT_EQ(cleared, 1) << "the unreadable earlier value cleared";
    std::vector<std::string> told;
    for (const sim::Call& c : sim::CallsOf(52028)) told.push_back(c.texts.at(1));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told[0].find("Magazyny_zapis"), std::string::npos) << "the earlier value's notice";
    EXPECT_NE(told[1].find(std::string(200, 'x')), std::string::npos) << "the log's box names the value";
    EXPECT_EQ(sim::CallOrder().back(), 52028u);
}

TEST_F(FrameTest, ForwardDoesNothingInEveryState) {
    EXPECT_EQ(plugin.Forward(), 0);
    AttachAndSetUp();
    sim::ClearCalls();
    EXPECT_EQ(plugin.Forward(), 0);
    plugin.Attach(nullptr, nullptr);
    sim::ClearCalls();
    EXPECT_EQ(plugin.Forward(), 0);
    EXPECT_TRUE(sim::Calls().empty());
}

DWORD WINAPI QuietThread(LPVOID) { return 0; }

TEST_F(FrameTest, ThreadNotificationsChangeNothing) {
    AttachAndSetUp();
    sim::ClearCalls();
    HANDLE thread = CreateThread(nullptr, 0, &QuietThread, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_TRUE(sim::Calls().empty());
    EXPECT_NE(sim::Table(45)->eventHandler, sim::LineTableHandler()) << "the hook stays in place";
}

// Unloading without a detach leaves the hook in the host (the host is expected
// to detach first); a new load starts from a clean state all the same.
TEST_F(FrameTest, ReloadStartsFromACleanState) {
    AttachAndSetUp();
    plugin.Attach(nullptr, nullptr);
    plugin.Unload();
    sim::Reset();
    ASSERT_TRUE(plugin.Load());
    EXPECT_EQ(plugin.Attach(&kHost, nullptr), 0);
    EXPECT_EQ(plugin.Setup(0), 0);
}

}  // namespace
