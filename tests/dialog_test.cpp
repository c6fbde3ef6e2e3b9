// The group command and its dialog: the record and template the host receives,
// the handler's mode bit, load and save, the callback, set-up and detach.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin.h"
#include "simhost/dialog.h"
#include "simhost/settings.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"

namespace {

constexpr uint32_t kCommandId = 31054;
constexpr uint32_t kGroupField = 0x430F;
constexpr uint32_t kOk = 0x5001;
constexpr uint32_t kCancel = 0x5002;
constexpr uint32_t kModeBit = 0x8000;
constexpr uint32_t kMinus2 = 0xFFFFFFFE;
constexpr int kIgnore = 5;
constexpr int kGroups = 451;
const int kHost = 1;

std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16)); }

// The dialog template as the host's layout describes it, row by row, with the
// offset of each record and of its text.
std::string GoldenTemplate() {
    struct Row {
        uint16_t w[10];
        std::string text;
        size_t offset, textOffset;
    };
    const Row rows[] = {
        {{0xFFFF, 0x4E86, 0, 0, 0, 0, 57, 8, 0, 0}, "Wybierz grupy", 8, 28},
        {{0x0003, 0x3D00, 0, 0, 2, 3, 28, 1, 0, 0}, "\x02" "F3\x01 Grupy towarowe na minus", 42, 62},
        {{0, 0x430F, 0x0581, 0x3E00, 30, 3, 25, 1, 0, 0}, " ", 91, 111},
        {{0, 0x5001, 0x0104, 0x5500, 16, 5, 10, 1, 0, 0}, "\x01" "c\x05" "F12\x01 OK\x01", 113, 133},
        {{0, 0x5002, 0, 0x001B, 30, 5, 10, 1, 0, 0}, "\x01" "cAnuluj\x01", 145, 165},
        {{0, 0x5001, 0x0810, 0x000D, 1000, 1000, 10, 1, 0, 0}, "", 175, 195},
    };
    std::string bytes = Le32(192) + Le16(188) + Le16(5);
    for (const Row& row : rows) {
        EXPECT_EQ(bytes.size(), row.offset) << "golden record offset";
        for (uint16_t w : row.w) bytes += Le16(w);
        EXPECT_EQ(bytes.size(), row.textOffset) << "golden text offset";
        bytes += row.text + '\0';
    }
    EXPECT_EQ(bytes.size(), 196u);
    return bytes;
}

// The first offset at which two byte strings differ, for failure messages.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
    if (i == expected.size() && i == actual.size()) return "none";
    return "offset " + std::to_string(i) + ": expected " + Escaped(expected.substr(i, 8)) + ", came " +
           Escaped(actual.substr(i, 8));
}

std::string Bytes(uint32_t address, size_t size) { return {reinterpret_cast<const char*>(address), size}; }

std::string Stored() { return sim::IniValue("wtyczki.ini", "Parvolen", "Grupy_minus").value_or("<none>"); }
void Store(const std::string& value) { sim::SetIniValue("wtyczki.ini", "Parvolen", "Grupy_minus", value); }

// 451 digits with 1 at the given groups.
std::string Selection(std::initializer_list<int> groups) {
    std::string text(kGroups, '0');
    for (int g : groups) text[g] = '1';
    return text;
}

// Argument number index of every logged call of ordinal.
std::vector<uint32_t> ArgsOf(uint32_t ordinal, size_t index) {
    std::vector<uint32_t> out;
    for (const sim::Call& call : sim::CallsOf(ordinal)) out.push_back(call.args.at(index));
    return out;
}

size_t SavesLogged() {
    size_t saves = 0;
    for (uint32_t mode : ArgsOf(41399, 1)) saves += mode == 9;
    return saves;
}

sim::DialogScript Script(uint32_t result, std::map<int, int16_t> selection = {},
                         std::vector<std::pair<uint32_t, uint32_t>> notifications = {{kGroupField, 0}}) {
    sim::DialogScript script;
    script.notifications = std::move(notifications);
    script.selection = std::move(selection);
    script.result = result;
    return script;
}

class GroupDialogTest : public PluginTest {
protected:
    // Attach and set up, then the command the plug-in registered.
    sim::Command SetUpCommand() {
        AttachAndSetUp();
        const std::optional<sim::Command> command = sim::FindCommand(kCommandId);
        EXPECT_TRUE(command.has_value()) << "set-up registered no command " << kCommandId;
        return command.value_or(sim::Command{});
    }
    // Runs the command as the host does: its handler, no arguments, caller-cleaned.
    void Run(const sim::Command& command) {
        ASSERT_NE(command.handler, 0u);
        EXPECT_EQ(CallChecked(reinterpret_cast<const void*>(command.handler), Conv::Cdecl, {}), 0u)
            << "the command handler returns 0";
    }
    bool InPlugin(uint32_t address) const {
        const auto* base = reinterpret_cast<const uint8_t*>(plugin.Module());
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const auto start = reinterpret_cast<uintptr_t>(base);
        return address >= start && address < start + nt->OptionalHeader.SizeOfImage;
    }
};

TEST_F(GroupDialogTest, CommandRecordMatchesTheHostLayout) {
    AttachAndSetUp();
    ASSERT_EQ(sim::CallsOf(52081).size(), 1u);
    const uint32_t address = sim::CallsOf(52081)[0].args[0];
    ASSERT_NE(address, 0u);
    const std::string record = Bytes(address, 24);
    uint32_t caption = 0, handler = 0;
    std::memcpy(&caption, record.data() + 4, 4);
    std::memcpy(&handler, record.data() + 12, 4);

    // The two addresses are checked by what they point at; every other byte as listed.
    const std::string golden = Le16(0) + Le16(0x4389) + Le32(caption) + Le16(31054) + Le16(0) + Le32(handler) +
                               Le32(0) + Le32(0);
    EXPECT_EQ(record, golden) << "first difference at " << FirstDifference(golden, record);
    EXPECT_EQ(Bytes(caption, 35), std::string("Grupy zatwierdzane na stany ujemne") + '\0');
    EXPECT_TRUE(InPlugin(handler)) << "the handler lies in the plug-in's image";

    const std::optional<sim::Command> kept = sim::FindCommand(kCommandId);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->recordAddress, address);
    EXPECT_EQ(kept->handler, handler);

    sim::ScriptDialog(Script(kCancel));
    Run(*kept);
    EXPECT_EQ(sim::DialogRuns().size(), 1u) << "running the command's handler opens the dialog";
}

TEST_F(GroupDialogTest, TemplateMatchesTheHostLayoutOnEveryRun) {
    const sim::Command command = SetUpCommand();
    const std::string golden = GoldenTemplate();
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run + 1));
        sim::ClearCalls();
        sim::ScriptDialog(Script(run == 0 ? kOk : kCancel));
        Run(command);
        const std::vector<sim::Call> dialogs = sim::CallsOf(52026);
        ASSERT_EQ(dialogs.size(), 1u);
        const sim::Call& call = dialogs[0];
        const std::string bytes = Bytes(call.args[0], 196);
        EXPECT_EQ(bytes, golden) << "first difference at " << FirstDifference(golden, bytes);
        EXPECT_EQ(call.args[1], 0x4E86u) << "the dialog's identifier";
        EXPECT_EQ(call.args[2], 0u);
        EXPECT_TRUE(InPlugin(call.args[3])) << "the callback lies in the plug-in's image";
        EXPECT_EQ(sim::DialogRuns().back().templateBytes.size(), 196u) << "the size the header gives";
    }
    EXPECT_EQ(sim::DialogRuns()[0].templateAddress, sim::DialogRuns()[1].templateAddress);
}

// Bit 0x8000 of the mode word is on for the dialog; the plug-in switches it on
// and off again only when it was clear. Only the low 16 bits count.
TEST_F(GroupDialogTest, ModeBitIsOnForTheDialogAndRestored) {
    const sim::Command command = SetUpCommand();
    const struct {
        uint32_t mode;
        bool switched;
    } cases[] = {
        {0x00000000, true},  {0x00008000, false}, {0xFFFF7FFF, true},
        {0x80000000, true},  {0x0000FFFF, false}, {0x12348000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode word " + Escaped(Le32(c.mode)));
        sim::ClearCalls();
        sim::SetHostMode(c.mode);
        sim::ScriptDialog(Script(kCancel));
        Run(command);
        const std::vector<sim::Call> switches = sim::CallsOf(32408);
        if (c.switched) {
            ASSERT_EQ(switches.size(), 2u);
            EXPECT_EQ(switches[0].args, (std::vector<uint32_t>{kModeBit, 1}));
            EXPECT_EQ(switches[1].args, (std::vector<uint32_t>{kModeBit, 0}));
        } else {
            EXPECT_TRUE(switches.empty()) << "32408 called with the bit already on";
        }
        EXPECT_EQ(sim::CallsOf(32300).size(), 1u);
        EXPECT_NE(sim::DialogRuns().back().modeAtOpen & kModeBit, 0u) << "bit 0x8000 off while the dialog ran";
        EXPECT_EQ(sim::HostMode(), c.mode) << "the mode word after the dialog";
    }
}

// OK: the flags are loaded before the dialog opens, the host edits them in
// place, and they are saved after it closes, all inside the mode bit.
TEST_F(GroupDialogTest, OkLoadsRunsAndSavesInOrder) {
    const sim::Command command = SetUpCommand();
    Store(Selection({5, 9}));
    sim::ClearCalls();
    sim::ScriptDialog(Script(kOk, {{7, 1}, {5, 0}}));
    Run(command);

    // The host's own sequence alone: the log's setting was read at set-up.
    const std::vector<uint32_t> expected = {32300, 32408, 41399, 52026, 52083, 52034, 51558, 41399, 32408};
    EXPECT_EQ(sim::CallOrder(), expected);
    EXPECT_EQ(ArgsOf(41399, 1), (std::vector<uint32_t>{8, 9})) << "a load, then a save";
    ASSERT_EQ(sim::Calls().size(), expected.size());
    for (const sim::Call& c : sim::Calls()) EXPECT_FALSE(IsLogSettingCall(c)) << "the dialog reads the log's setting";

    ASSERT_EQ(sim::DialogRuns().size(), 1u);
    const sim::DialogRun& run = sim::DialogRuns()[0];
    ASSERT_EQ(run.flagsShown.size(), static_cast<size_t>(kGroups));
    for (int g = 0; g < kGroups; ++g)
        EXPECT_EQ(run.flagsShown[g], (g == 5 || g == 9) ? 1 : 0) << "group " << g << " as the dialog opened";
    EXPECT_EQ(Stored(), Selection({7, 9})) << "the user's choice is saved";
}

// Only the low 16 bits of the dialog's result decide: 0x5001 saves, all else does not.
TEST_F(GroupDialogTest, OnlyOkInTheLowHalfSaves) {
    const sim::Command command = SetUpCommand();
    const struct {
        uint32_t result;
        bool saves;
    } cases[] = {
        {0x00005001, true},  {0xFFFF5001, true},  {0x00015001, true},  {0x00005002, false},
        {0x00000000, false}, {0x50010000, false}, {0x00005000, false}, {0xFFFFFFFF, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("dialog result " + Escaped(Le32(c.result)));
        Store(Selection({1}));
        sim::ClearCalls();
        sim::ScriptDialog(Script(c.result, {{3, 1}}));
        Run(command);
        EXPECT_EQ(SavesLogged(), c.saves ? 1u : 0u);
        EXPECT_EQ(sim::CallsOf(51558).size(), c.saves ? 1u : 0u);
        EXPECT_EQ(Stored(), c.saves ? Selection({1, 3}) : Selection({1}));
    }
}

// Cancel stores nothing. What the user ticked stays in memory and reaches the
// next save; what the user unticked is selected again by the next load.
TEST_F(GroupDialogTest, CancelSavesNothingAndTheNextLoadOnlyAdds) {
    const sim::Command command = SetUpCommand();
    Store(Selection({5, 9}));
    sim::ClearCalls();
    sim::ScriptDialog(Script(kCancel, {{7, 1}, {5, 0}}));
    Run(command);
    EXPECT_EQ(SavesLogged(), 0u);
    EXPECT_TRUE(sim::CallsOf(51558).empty());
    EXPECT_EQ(Stored(), Selection({5, 9})) << "a cancelled dialog changes nothing stored";

    sim::ScriptDialog(Script(kOk));
    Run(command);
    ASSERT_EQ(sim::DialogRuns().size(), 2u);
    const sim::DialogRun& second = sim::DialogRuns()[1];
    ASSERT_EQ(second.flagsShown.size(), static_cast<size_t>(kGroups));
    EXPECT_EQ(second.flagsShown[7], 1) << "ticked in the cancelled dialog: still selected";
    EXPECT_EQ(second.flagsShown[5], 1) << "unticked in the cancelled dialog: selected again by the load";
    EXPECT_EQ(Stored(), Selection({5, 7, 9}));
}

// The callback's table, on the low 16 bits of both arguments: the group field
// transfers with mode 1 for every code but 2; any other item transfers with
// mode 0 on code -2 only. A transfer is followed by 52034 (0, 0x8000, 1).
TEST_F(GroupDialogTest, CallbackFollowsItsTable) {
    const sim::Command command = SetUpCommand();
    sim::ScriptDialog(Script(kCancel));
    Run(command);
    ASSERT_EQ(sim::DialogRuns().size(), 1u);
    const auto* callback = reinterpret_cast<const void*>(sim::DialogRuns()[0].callback);
    const uint32_t flags = sim::DialogRuns()[0].flagArray;
    ASSERT_NE(flags, 0u) << "the group field's notification reached 52083";

    const struct {
        uint32_t item, code;
        int32_t result;
        int mode;  // -1: no host entry called
    } cases[] = {
        {kGroupField, 2, 0, -1},
        {kGroupField, kMinus2, -2, 1},
        {kGroupField, 0, -2, 1},
        {kGroupField, 1, -2, 1},
        {kGroupField, 0x0000FFFE, -2, 1},
        {0xABCD0000 | kGroupField, 0x00010002, 0, -1},
        {0x0001430F, 0x1234FFFE, -2, 1},
        {0xFFFF430F, 7, -2, 1},
        {kOk, kMinus2, -2, 0},
        {kOk, 2, 0, -1},
        {kCancel, 0, 0, -1},
        {0, kMinus2, -2, 0},
        {0, 0xFFFFFFFD, 0, -1},
        {0x12340000, 0x0000FFFE, -2, 0},
        {0x0000430E, kMinus2, -2, 0},
        {0x430F0000, 5, 0, -1},
        {0x430F0000, 0xFFFE0000, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("item " + Escaped(Le32(c.item)) + ", code " + Escaped(Le32(c.code)));
        sim::ClearCalls();
        const auto result = static_cast<int32_t>(CallChecked(callback, Conv::Stdcall, {c.item, c.code}));
        EXPECT_EQ(result, c.result);
        if (c.mode < 0) {
            EXPECT_TRUE(sim::Calls().empty()) << "expected no host entry, first came " << sim::Calls()[0].ordinal;
            continue;
        }
        ASSERT_EQ(sim::CallOrder(), (std::vector<uint32_t>{52083, 52034}));
        EXPECT_EQ(sim::Calls()[0].args, (std::vector<uint32_t>{flags, kGroupField, static_cast<uint32_t>(c.mode)}));
        EXPECT_EQ(sim::Calls()[1].args, (std::vector<uint32_t>{0, kModeBit, 1}));
    }
}

// The host calls the callback during the dialog; the flag array 52083 gets is
// the one saved after OK.
TEST_F(GroupDialogTest, CallbackDuringTheDialogTransfersTheSavedArray) {
    const sim::Command command = SetUpCommand();
    sim::ScriptDialog(Script(kOk, {{2, 1}}, {{kGroupField, 2}, {kGroupField, kMinus2}, {kOk, kMinus2}, {kOk, 0}}));
    sim::ClearCalls();
    Run(command);
    const sim::DialogRun& run = sim::DialogRuns().at(0);
    const std::vector<std::pair<uint32_t, int32_t>> answers = {{2, 0}, {kMinus2, -2}, {kMinus2, -2}, {0, 0}};
    ASSERT_EQ(run.answers.size(), answers.size());
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(run.answers[i].code, answers[i].first) << "notification " << i;
        EXPECT_EQ(run.answers[i].result, answers[i].second) << "notification " << i;
    }
    EXPECT_EQ(ArgsOf(52083, 2), (std::vector<uint32_t>{1, 0})) << "the modes of the two transfers";
    ASSERT_EQ(sim::CallsOf(51558).size(), 1u);
    EXPECT_EQ(sim::CallsOf(51558)[0].args[0], run.flagArray);
    EXPECT_EQ(Stored(), Selection({2}));
}

// Set-up: the hook, the command, then the notice; detach: the host's handler
// back and the command removed, nothing else.
TEST_F(GroupDialogTest, SetUpAndDetachInOrder) {
    sim::Descriptor* lines = sim::Table(45);
    ASSERT_EQ(plugin.Attach(&kHost, nullptr), 0);
    sim::ClearCalls();
    ASSERT_EQ(plugin.Setup(0), 0);
    // The log's setting, hook, command, notice, then the warehouse file's
    // name (where the data lie), the lock's settings (folder, reminder, the
    // lock file of the last start), the look for an earlier version's
    // journal value, and the lock file of this start remembered (a fresh
    // installation remembers none).
    EXPECT_EQ(sim::CallOrder(), (std::vector<uint32_t>{41399, 52256, 52081, 52224, 52023, 52224, 51425, 41399, 41399,
                                                       41399, 41399, 41399}));
    ASSERT_EQ(sim::Calls().size(), 12u);
    EXPECT_TRUE(IsLogSettingCall(sim::Calls()[0]));
    for (size_t i = 7; i < 12; ++i) EXPECT_TRUE(IsJournalCall(sim::Calls()[i]));
    EXPECT_EQ(sim::Calls()[11].args.at(1), 9u) << "the lock file of this start, written";
    EXPECT_EQ(sim::Calls()[11].texts.at(2), "Blokada_poprzednia");
    EXPECT_EQ(sim::Calls()[1].args, std::vector<uint32_t>{45});
    EXPECT_NE(lines->eventHandler, sim::LineTableHandler()) << "the hook is in place";
    const std::vector<sim::Command> commands = sim::Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(sim::Calls()[2].args, std::vector<uint32_t>{commands[0].recordAddress});
    EXPECT_EQ(commands[0].id, kCommandId);
    EXPECT_EQ(sim::Calls()[3].args[0], 1u) << "the notice reads Pytaj";
    EXPECT_EQ(sim::Calls()[5].args[0], 2u) << "the notice writes Pytaj";

    sim::ClearCalls();
    ASSERT_EQ(plugin.Attach(nullptr, nullptr), 0);
    EXPECT_EQ(sim::CallOrder(), std::vector<uint32_t>{52082});
    EXPECT_EQ(sim::CallsOf(52082).at(0).args, std::vector<uint32_t>{kCommandId});
    EXPECT_EQ(lines->eventHandler, sim::LineTableHandler()) << "the host's handler is back";
    EXPECT_TRUE(sim::Commands().empty()) << "the command is gone";
}

// Host entries missing at load, the user answering Ignore: the dialog runs
// through the return-zero fallbacks.
class MissingDialogEntryTest : public GroupDialogTest {
protected:
    // Each test loads the plug-in itself, its file in a folder of the test's
    // own: without the named settings the lock file lies beside the plug-in,
    // where every other test program's set-up would meet it as another place.
    void SetUp() override {
        sim::Reset();
        CreateDirectoryA(PluginFolder().c_str(), nullptr);
        sim::ScriptPluginFileName(PluginFolder() + "\\MinusGrupy.dll");
    }
    void TearDown() override {
        plugin.Unload();
        DeleteFileA((PluginFolder() + "\\MinusGrupy.lck").c_str());
        RemoveDirectoryA(PluginFolder().c_str());
        GroupDialogTest::TearDown();
    }
    static std::string PluginFolder() { return sim::SharedFolder() + "\\wtyczka"; }
    void LoadWithout(uint32_t ordinal) {
        sim::SetMissing(ordinal, true);
        sim::ScriptBoxAnswers({kIgnore});
        ASSERT_TRUE(plugin.Load()) << "Ignore gives " << ordinal << " a fallback";
        ASSERT_EQ(sim::Boxes().size(), 1u);
        EXPECT_NE(sim::Boxes()[0].text.find(std::to_string(ordinal)), std::string::npos)
            << "the box names " << ordinal << ": " << Escaped(sim::Boxes()[0].text);
    }
};

TEST_F(MissingDialogEntryTest, WithoutModeSwitchTheDialogStillRuns) {
    ASSERT_NO_FATAL_FAILURE(LoadWithout(32408));
    const sim::Command command = SetUpCommand();
    sim::SetHostMode(0);
    sim::ClearCalls();
    sim::ScriptDialog(Script(kOk, {{4, 1}}));
    Run(command);
    EXPECT_EQ(sim::CallsOf(32300).size(), 1u);
    EXPECT_TRUE(sim::CallsOf(32408).empty()) << "the fallback took 32408's place";
    ASSERT_EQ(sim::DialogRuns().size(), 1u);
    EXPECT_EQ(sim::DialogRuns()[0].modeAtOpen, 0u) << "the fallback switches nothing on";
    EXPECT_EQ(Stored(), Selection({4}));
}

TEST_F(MissingDialogEntryTest, WithoutNamedSettingsNothingIsLoadedOrStored) {
    ASSERT_NO_FATAL_FAILURE(LoadWithout(41399));
    const sim::Command command = SetUpCommand();
    Store(Selection({0, 6}));
    sim::ClearCalls();
    sim::ScriptDialog(Script(kOk, {{8, 1}}));
    Run(command);
    EXPECT_TRUE(sim::CallsOf(41399).empty()) << "the fallback took 41399's place";
    EXPECT_EQ(sim::CallsOf(51558).size(), 1u) << "OK still saves";
    const sim::DialogRun& run = sim::DialogRuns().at(0);
    ASSERT_EQ(run.flagsShown.size(), static_cast<size_t>(kGroups));
    for (int g = 0; g < kGroups; ++g) EXPECT_EQ(run.flagsShown[g], 0) << "group " << g << " after the failed load";
    EXPECT_EQ(Stored(), Selection({0, 6})) << "the store was never reached";
}

}  // namespace
