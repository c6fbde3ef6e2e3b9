// The group flags as the approval reloads them from wtyczki.ini: which stored
// values select which groups. A group counts as selected when the approval
// blanks its lines for the host's further processing.
#include <algorithm>
#include <cstdarg>
#include <map>
#include <optional>

#include "document_fixture.h"
#include "simhost/dialog.h"

namespace {

// One line per group of interest.
const std::vector<int16_t> kDocumentGroups = {0, 1, 2, 9, 10, 200, 449, 450};

// The flags are not read directly: each test runs a whole approval and infers the selection from
// the document lines that came out blank.
class FlagsTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        // A fatal failure in the base set-up returns from that function alone, so without this
        // check the document would be built on a half-made fixture.
        if (HasFatalFailure()) return;
        MakeDocument(kDocumentGroups);
    }

    // The groups whose lines the last approval blanked.
    std::vector<int> SelectedByLastApproval() {
        // The result is indexed by line, in the order of kDocumentGroups, so the index is turned
        // back into a group number. The list follows that ascending order, and expected lists must
        // be written the same way.
        const std::vector<bool> blank = BlankDuringLastApproval(kDocumentGroups.size());
        std::vector<int> selected;
        for (size_t i = 0; i < blank.size(); ++i)
            if (blank[i]) selected.push_back(kDocumentGroups[i]);
        return selected;
    }

    std::vector<int> ApproveAndSeeSelection() {
        Approve();
        return SelectedByLastApproval();
    }
};

// One stored value and the groups it should select. The list in selected can hold nothing outside
// kDocumentGroups, because other groups have no line to observe.
struct LoadCase {
    const char* name;
    std::optional<std::string> stored;  // nullopt: no such key
    uint32_t readFailure;               // the result of a failing read, 0: the read works
    // What the host leaves in the buffer although its read result is non-zero; nullopt means it
    // writes nothing.
    std::optional<std::string> textOfFailedRead;
    std::vector<int> selected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

// The changed positions must be groups of kDocumentGroups, or the approval could not show them.
// Here 0, 1, 10 and 200 differ from '0' and are the expected selection.
std::string AnyCharacterButZero() {
    std::string value(kGroups, '0');
    value[0] = ' ';
    value[1] = '2';
    value[10] = '\xFF';
    value[200] = 'a';
    return value;
}

// Bytes 0x80 to 0xFF at the document's groups: each is anything but the digit 0.
std::string HighBytes() {
    std::string value(kGroups, '0');
    // One byte for each entry of kDocumentGroups: the loop below indexes both by the same i, so a
    // group added there needs a byte here.
    const unsigned char bytes[] = {0x80, 0x8F, 0xA2, 0xB0, 0xC3, 0xE5, 0xFE, 0xFF};
    for (size_t i = 0; i < kDocumentGroups.size(); ++i)
        value[static_cast<size_t>(kDocumentGroups[i])] = static_cast<char>(bytes[i]);
    return value;
}

// 451 digits and then more: what lies after position 450 selects nothing.
std::string Longer(size_t length) {
    // The padding is '1' so that reading past position 450 would show up. The length must be at
    // least kGroups, since resize would otherwise cut digits off.
    std::string value = Digits({9});
    value.resize(length, '1');
    return value;
}

// A position in the text is a group number: "0000000001" has its '1' at index 9 and selects group
// 9, and 449 zeros plus "1" end at index 449, leaving group 450 without a character. A read result
// of 0x10000 still counts as success, as its low 16 bits are zero, while 1 and 0x8000 discard even
// text that was written. In the zero-byte case the literal is split so that "\0" and "1" do not
// merge into one octal escape, and the explicit length 3 keeps the embedded zero.
const LoadCase kLoadCases[] = {
    {"MissingKey", std::nullopt, 0, std::nullopt, {}},
    {"EmptyValue", "", 0, std::nullopt, {}},
    {"OneDigit", "1", 0, std::nullopt, {0}},
    {"XSelectsZeroDoesNot", "1X0", 0, std::nullopt, {0, 1}},
    {"ShortValueEndsWithItsText", "0000000001", 0, std::nullopt, {9}},
    {"FullValue", Digits({2, 449, 450}), 0, std::nullopt, {2, 449, 450}},
    {"AllZeros", std::string(kGroups, '0'), 0, std::nullopt, {}},
    {"AnyCharacterButZeroSelects", AnyCharacterButZero(), 0, std::nullopt, {0, 1, 10, 200}},
    {"FailedReadThatWroteNothing", Digits({0, 1}), 0x8000, std::nullopt, {}},
    {"FailedReadThatLeftText", Digits({0, 1}), 1, std::string(kGroups, '1'), {}},
    {"ResultWithZeroLow16BitsIsSuccess", std::nullopt, 0x10000, "111", {0, 1, 2}},
    {"HighBytesSelect", HighBytes(), 0, std::nullopt, {0, 1, 2, 9, 10, 200, 449, 450}},
    {"OneShortOf451EndsBeforeGroup450", std::string(449, '0') + "1", 0, std::nullopt, {449}},
    {"OneLongerThan451", Longer(kGroups + 1), 0, std::nullopt, {9}},
    {"LongerThanTheBuffer", Longer(1500), 0, std::nullopt, {9}},
    {"ZeroByteEndsTheText", std::string("1\0" "1", 3) + std::string(kGroups - 3, '1'), 0, std::nullopt, {0}},
};

class FlagLoadTest : public FlagsTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(FlagLoadTest, SelectsExactlyTheStoredGroups) {
    const LoadCase& c = GetParam();
    // With nullopt the key stays absent, which is a different case from storing an empty string.
    if (c.stored) StoreSelection(*c.stored);
    if (c.readFailure) sim::FailIni(c.readFailure);
    sim::SetFailedReadText(c.textOfFailedRead);
    EXPECT_EQ(ApproveAndSeeSelection(), c.selected) << "groups whose lines the approval blanked";
}

// GoogleTest requires these names to be unique and alphanumeric, so a new case needs such a name
// too.
INSTANTIATE_TEST_SUITE_P(StoredValues, FlagLoadTest, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(FlagsTest, ReadsGrupyMinusOfParvolenInWtyczkiIniIntoAZeroedBuffer) {
    struct {
        int calls = 0;
        std::vector<std::string> texts;
        uint32_t mode = 0;
        int width = 0;
        bool zeroed = false;
    } seen;
    sim::SetBehaviour(41399, [&seen](sim::Call& call) -> uint32_t {
        // Ordinal 41399 also serves the journal and log settings; those calls get the usual answer
        // and stay out of the count.
        if (IsJournalCall(call) || IsLogSettingCall(call)) return sim::AreaAnswer(call);
        ++seen.calls;
        seen.texts = call.texts;
        seen.mode = call.args[1];
        // The sixth argument carries a va_list, read in the order of the "%*s" format: first the
        // width, then the buffer.
        auto more = reinterpret_cast<va_list>(call.args[5]);
        seen.width = va_arg(more, int);
        char* buffer = va_arg(more, char*);
        // This must run before the memcpy below, which fills the first bytes.
        seen.zeroed = std::all_of(buffer, buffer + 1024, [](char c) { return c == '\0'; });
        // Three bytes are '0', '1' and the terminator, which gives the selection {1} expected
        // below.
        std::memcpy(buffer, "01", 3);
        return 0;
    });

    EXPECT_EQ(ApproveAndSeeSelection(), std::vector<int>{1});
    ASSERT_EQ(seen.calls, 1) << "one read of the selection per approval";
    EXPECT_EQ(seen.texts, (std::vector<std::string>{"wtyczki.ini", "Parvolen", "Grupy_minus", "%*s"}));
    EXPECT_EQ(seen.mode, 8u) << "mode 8 reads";
    EXPECT_EQ(seen.width, 451) << "the width handed with %*s";
    EXPECT_TRUE(seen.zeroed) << "the 1024-byte buffer must be all zero before the read";
}

TEST_F(FlagsTest, IgnoresWhatTheBufferHoldsAfterPosition450) {
    sim::SetBehaviour(41399, [](sim::Call& call) -> uint32_t {
        if (IsJournalCall(call) || IsLogSettingCall(call)) return sim::AreaAnswer(call);
        auto more = reinterpret_cast<va_list>(call.args[5]);
        (void)va_arg(more, int);
        char* buffer = va_arg(more, char*);
        // Positions 0 to 450 hold '0', the next 572 bytes hold '1', and the last byte ends the
        // text. Any group selected would therefore come from beyond the 451 digits.
        std::memset(buffer, '0', kGroups);
        std::memset(buffer + kGroups, '1', 1023 - kGroups);
        buffer[1023] = '\0';
        return 0;
    });
    EXPECT_EQ(ApproveAndSeeSelection(), std::vector<int>{});
}

// The steps build on each other within one loaded plug-in: a '1' sets a flag, while a '0', a
// missing key or a failed read leaves it as it was.
TEST_F(FlagsTest, LoadNeverClearsAFlag) {
    StoreSelection(Digits({9, 450}));
    ASSERT_EQ(ApproveAndSeeSelection(), (std::vector<int>{9, 450}));

    StoreSelection(Digits({2}));
    EXPECT_EQ(ApproveAndSeeSelection(), (std::vector<int>{2, 9, 450})) << "after the digits 0 were stored";

    sim::EraseIniValue("wtyczki.ini", "Parvolen", "Grupy_minus");
    EXPECT_EQ(ApproveAndSeeSelection(), (std::vector<int>{2, 9, 450})) << "after the key was erased";

    sim::FailIni(1);
    EXPECT_EQ(ApproveAndSeeSelection(), (std::vector<int>{2, 9, 450})) << "after a failed read";
}

TEST_F(FlagsTest, EveryApprovalReadsTheStoredSelectionAgain) {
    EXPECT_EQ(ApproveAndSeeSelection(), std::vector<int>{});
    StoreSelection(Digits({200}));
    EXPECT_EQ(ApproveAndSeeSelection(), std::vector<int>{200}) << "a selection stored between two approvals";
    size_t reads = 0;
    // The ordinal is shared with other settings, so the key name picks out the reads of the
    // selection.
    for (const sim::Call& c : sim::CallsOf(41399)) reads += c.texts[2] == "Grupy_minus";
    EXPECT_EQ(reads, 2u);
}

// The save, reached through the group command: the dialog ends with OK after
// the host's field wrote the given flags.
class FlagSaveTest : public FlagsTest {
protected:
    // Runs the registered command's handler against a scripted dialog. The script has to be in
    // place before the call, and set-up must already have registered the command.
    void SaveThroughTheDialog(std::map<int, int16_t> flags) {
        const std::optional<sim::Command> command = sim::FindCommand(kGroupCommand);
        ASSERT_TRUE(command.has_value()) << "set-up registered no command " << kGroupCommand;
        sim::DialogScript script;
        script.notifications = {{kGroupField, 0}};
        script.selection = std::move(flags);
        script.result = kOk;
        sim::ScriptDialog(script);
        CallChecked(reinterpret_cast<const void*>(command->handler), Conv::Cdecl, {});
    }
    static std::optional<std::string> Stored() { return sim::IniValue("wtyczki.ini", "Parvolen", "Grupy_minus"); }

    static constexpr uint32_t kGroupCommand = 31054, kGroupField = 0x430F, kOk = 0x5001;
};

TEST_F(FlagSaveTest, SavesExactly451DigitsWithOneOnlyForTheValueOne) {
    sim::SetBeforeSave([](int16_t* flags) {
        flags[7] = 1;  // what the host leaves in the array is what gets saved
        flags[8] = 3;
    });
    // Only an exact 1 becomes the digit '1': groups 0 and 450 from the dialog and 7 from the hook
    // above. 2, -1 and 3 become '0', and so does 0x101, whose low byte alone would pass for 1.
    SaveThroughTheDialog({{0, 1}, {5, 2}, {6, -1}, {450, 1}, {449, 0x101}});
    ASSERT_TRUE(Stored().has_value()) << "nothing was saved";
    EXPECT_EQ(*Stored(), Digits({0, 7, 450}));

    const std::vector<sim::Call> settings = sim::CallsOf(41399);
    ASSERT_FALSE(settings.empty());
    // The save is expected to be the last settings call, after any reads.
    const sim::Call& save = settings.back();
    EXPECT_EQ(save.args[1], 9u) << "mode 9 writes";
    EXPECT_EQ(save.texts, (std::vector<std::string>{"wtyczki.ini", "Parvolen", "Grupy_minus", Digits({0, 7, 450})}))
        << "the text itself is handed over as the format";
    const std::vector<sim::Call> before = sim::CallsOf(51558);
    ASSERT_EQ(before.size(), 1u);
    EXPECT_LT(std::find_if(sim::Calls().begin(), sim::Calls().end(), [](const sim::Call& c) { return c.ordinal == 51558; }),
              std::find_if(sim::Calls().begin(), sim::Calls().end(),
                           [](const sim::Call& c) { return c.ordinal == 41399 && c.args[1] == 9; }))
        << "51558 comes before the save";
}

// Values other than 0 and 1 are stored as 0 but stay in memory through the
// next load, and the approval counts them as selected.
TEST_F(FlagSaveTest, FlagsOfOtherValuesSurviveTheNextLoadAndSelect) {
    SaveThroughTheDialog({{2, 2}, {9, -1}, {10, 1}});
    ASSERT_TRUE(Stored().has_value());
    EXPECT_EQ(*Stored(), Digits({10}));

    EXPECT_EQ(ApproveAndSeeSelection(), (std::vector<int>{2, 9, 10})) << "non-zero flags select";
    // The empty script changes no flag itself; the dialog is opened again to see which values it
    // is shown.
    SaveThroughTheDialog({});
    ASSERT_EQ(sim::DialogRuns().size(), 2u);
    const sim::DialogRun& second = sim::DialogRuns()[1];
    ASSERT_EQ(second.flagsShown.size(), static_cast<size_t>(kGroups));
    EXPECT_EQ(second.flagsShown[2], 2) << "after two loads";
    EXPECT_EQ(second.flagsShown[9], -1) << "after two loads";
}

// A selection saved by one load of the plug-in is exactly what the next load
// of the plug-in selects.
TEST_F(FlagSaveTest, SaveThenLoadInAFreshPlugInKeepsEveryFlag) {
    std::map<int, int16_t> flags;
    // Of the document's groups, 0, 9 and 450 are multiples of 3 and 449 is named explicitly, so 1,
    // 2, 10 and 200 stay clear and both outcomes are covered.
    for (int g = 0; g < kGroups; ++g) flags[g] = (g % 3 == 0 || g == 449 || g == 450) ? 1 : 0;
    SaveThroughTheDialog(flags);

    // Detaching comes before unloading so that the host's table gets its own handler back. The
    // fresh load has no flags in memory, so the selection can come from the stored text alone.
    plugin.Attach(nullptr, nullptr);
    plugin.Unload();
    ASSERT_TRUE(plugin.Load());
    AttachAndSetUp();
    // The earlier pointer led into the unloaded module, so it is fetched again after set-up has
    // installed the new hook.
    handler = sim::Table(45)->eventHandler;

    std::vector<int> expected;
    for (int16_t g : kDocumentGroups)
        if (flags[g]) expected.push_back(g);
    EXPECT_EQ(ApproveAndSeeSelection(), expected);
}

}  // namespace
