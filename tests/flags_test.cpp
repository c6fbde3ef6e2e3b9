// The group flags as the approval reloads them from wtyczki.ini: which stored
// values select which groups. A group counts as selected when the approval
// blanks its lines for the host's further processing.
#include <algorithm>
#include <cstdarg>
#include <optional>

#include "document_fixture.h"

namespace {

// One line per group of interest.
const std::vector<int16_t> kDocumentGroups = {0, 1, 2, 9, 10, 200, 449, 450};

class FlagsTest : public DocumentTest {
protected:
    void SetUp() override {
        DocumentTest::SetUp();
        if (HasFatalFailure()) return;
        MakeDocument(kDocumentGroups);
    }

    // The groups whose lines the last approval blanked.
    std::vector<int> SelectedByLastApproval() {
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

struct LoadCase {
    const char* name;
    std::optional<std::string> stored;  // nullopt: no such key
    uint32_t readFailure;               // the result of a failing read, 0: the read works
    std::optional<std::string> textOfFailedRead;
    std::vector<int> selected;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

std::string AnyCharacterButZero() {
    std::string value(kGroups, '0');
    value[0] = ' ';
    value[1] = '2';
    value[10] = '\xFF';
    value[200] = 'a';
    return value;
}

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
};

class FlagLoadTest : public FlagsTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(FlagLoadTest, SelectsExactlyTheStoredGroups) {
    const LoadCase& c = GetParam();
    if (c.stored) StoreSelection(*c.stored);
    if (c.readFailure) sim::FailIni(c.readFailure);
    sim::SetFailedReadText(c.textOfFailedRead);
    EXPECT_EQ(ApproveAndSeeSelection(), c.selected) << "groups whose lines the approval blanked";
}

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
        ++seen.calls;
        seen.texts = call.texts;
        seen.mode = call.args[1];
        auto more = reinterpret_cast<va_list>(call.args[5]);
        seen.width = va_arg(more, int);
        char* buffer = va_arg(more, char*);
        seen.zeroed = std::all_of(buffer, buffer + 1024, [](char c) { return c == '\0'; });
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
        auto more = reinterpret_cast<va_list>(call.args[5]);
        (void)va_arg(more, int);
        char* buffer = va_arg(more, char*);
        std::memset(buffer, '0', kGroups);
        std::memset(buffer + kGroups, '1', 1023 - kGroups);
        buffer[1023] = '\0';
        return 0;
    });
    EXPECT_EQ(ApproveAndSeeSelection(), std::vector<int>{});
}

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
    EXPECT_EQ(sim::CallsOf(41399).size(), 2u);
}

}  // namespace
