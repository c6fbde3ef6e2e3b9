// Binding of the host entries at load: the missing-entry box, its answers and the fallbacks.
#include <gtest/gtest.h>

#include <string>

#include "plugin.h"
#include "simhost/simhost.h"

namespace {

constexpr int kAbort = 3, kRetry = 4, kIgnore = 5, kCannotShow = 0;

// Binding order of the host entries.
constexpr uint32_t kBindingOrder[] = {
    52028, 52029, 52158, 41399, 52224, 32300, 32408, 52081, 52082, 52023, 52026, 52030,
    52034, 52064, 52228, 52230, 52232, 52235, 51594, 52256, 33197, 52465, 51425, 52330,
    52331, 50516, 52302, 52286, 52287, 52327, 52328, 52329, 52470, 52083, 51558,
};

// The box's message as the user sees it, for a plug-in at modulePath: markup
// bytes turned into spaces, then the letters converted to the Windows code page.
std::string ExpectedMessage(const std::string& modulePath, uint32_t ordinal, bool converted = true) {
    const std::string text = "W module  " + modulePath + " \nbrak wpisu  " + std::to_string(ordinal) +
                             sim::Utf8ToMazovia(
                                 " \nWywołano z wtyczki  Zatwierdzanie na minus wybranych grup towarowych. .\n\n"
                                 "Błąd ten można zignorować lecz dalsza praca\n"
                                 "programu w tych warunkach może być niebezpieczna.\n\n"
                                 "Konieczna jest aktualizacja programu!");
    return converted ? sim::MazoviaToCp1250(text) : text;
}

const std::string kTitleMazovia = sim::Utf8ToMazovia("POWAŻNY BŁĄD WTYCZKI");

std::string LoadedModulePath() {
    // The path as the system reports it for the loaded module is the one the
    // plug-in shows; a fresh load of the same file gives the same path.
    Plugin probe;
    sim::Reset();
    EXPECT_TRUE(probe.Load());
    char path[MAX_PATH] = {};
    GetModuleFileNameA(probe.Module(), path, MAX_PATH);
    probe.Unload();
    return path;
}

class BindingTest : public testing::Test {
protected:
    void SetUp() override {
        modulePath = LoadedModulePath();
        sim::Reset();
    }
    void TearDown() override {
        plugin.Unload();
        sim::Reset();
    }
    bool LoadWithout(std::initializer_list<uint32_t> missing, std::vector<int> answers) {
        for (uint32_t ordinal : missing) sim::SetMissing(ordinal, true);
        sim::ScriptBoxAnswers(std::move(answers));
        return plugin.Load();
    }
    std::string modulePath;
    Plugin plugin;
};

TEST_F(BindingTest, FullHostLoadsWithoutAnyBox) {
    ASSERT_TRUE(plugin.Load());
    EXPECT_TRUE(sim::Boxes().empty());
    EXPECT_TRUE(sim::Calls().empty()) << "binding must not call host entries, first call is "
                                      << sim::Calls().front().ordinal;
}

// For every entry: missing, the user answers Ignore. Only the four entries
// whose ordinal yields a stub that removes as many bytes as the entry itself
// get a fallback; for every other entry the load fails. One box either way.
TEST_F(BindingTest, IgnoreGivesAStubOnlyWhereOneFits) {
    for (uint32_t ordinal : kBindingOrder) {
        SCOPED_TRACE("entry " + std::to_string(ordinal));
        sim::Reset();
        const bool loaded = LoadWithout({ordinal}, {kIgnore});
        const bool stubFits = ordinal == 41399 || ordinal == 32300 || ordinal == 32408 || ordinal == 50516;
        EXPECT_EQ(loaded, stubFits);
        ASSERT_EQ(sim::Boxes().size(), 1u);
        EXPECT_NE(sim::Boxes()[0].text.find("brak wpisu  " + std::to_string(ordinal) + " \n"), std::string::npos)
            << Escaped(sim::Boxes()[0].text);
        plugin.Unload();
    }
}

TEST_F(BindingTest, MissingMessageEntryShowsOneConvertedBoxAndFails) {
    EXPECT_FALSE(LoadWithout({52028}, {kIgnore}));
    ASSERT_EQ(sim::Boxes().size(), 1u);
    const sim::Box& box = sim::Boxes()[0];
    EXPECT_EQ(Escaped(box.text), Escaped(ExpectedMessage(modulePath, 52028)));
    EXPECT_EQ(Escaped(box.title), Escaped(sim::MazoviaToCp1250(kTitleMazovia)));
    EXPECT_EQ(box.style, 0x2012u);

    // Both texts went through the host's conversion, the message first, each as
    // (buffer, the same buffer, 1, 3); that entry was resolved by its first call.
    const auto conversions = sim::CallsOf(52158);
    ASSERT_EQ(conversions.size(), 2u);
    for (const sim::Call& c : conversions) {
        EXPECT_EQ(c.args[0], c.args[1]);
        EXPECT_EQ(c.args[2], 1u);
        EXPECT_EQ(c.args[3], 3u);
    }
    EXPECT_EQ(Escaped(conversions[0].texts[0]), Escaped(ExpectedMessage(modulePath, 52028, false)));
    EXPECT_EQ(Escaped(conversions[1].texts[0]), Escaped(kTitleMazovia));
    EXPECT_EQ(sim::CallOrder(), (std::vector<uint32_t>{52158, 52158, sim::kMessageBoxCall}));
}

TEST_F(BindingTest, StubbedEntryLetsTheLoadGoOnAndLaterMissingEntriesGetNoBox) {
    EXPECT_TRUE(LoadWithout({32408}, {kIgnore}));
    EXPECT_EQ(sim::Boxes().size(), 1u);
    plugin.Unload();

    sim::Reset();
    EXPECT_FALSE(LoadWithout({32408, 52034}, {kIgnore}));
    ASSERT_EQ(sim::Boxes().size(), 1u) << "52034 comes after the Ignore and gets no box";
    EXPECT_NE(sim::Boxes()[0].text.find("brak wpisu  32408 "), std::string::npos);
}

TEST_F(BindingTest, RetryShowsTheSameBoxAgainUntilAbort) {
    EXPECT_FALSE(LoadWithout({52224}, {kRetry, kRetry, kRetry, kAbort}));
    ASSERT_EQ(sim::Boxes().size(), 4u);
    for (const sim::Box& box : sim::Boxes()) EXPECT_EQ(box.text, sim::Boxes()[0].text);
    EXPECT_EQ(sim::CallsOf(52158).size(), 2u) << "the texts are converted once, not per showing";
}

TEST_F(BindingTest, AbortReportsOnlyTheFirstMissingEntry) {
    EXPECT_FALSE(LoadWithout({52082, 52224}, {kAbort, kAbort}));
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_NE(sim::Boxes()[0].text.find("brak wpisu  52224 "), std::string::npos) << Escaped(sim::Boxes()[0].text);
}

TEST_F(BindingTest, BoxThatCannotBeShownCountsAsAbort) {
    EXPECT_FALSE(LoadWithout({41399}, {kCannotShow}));
    EXPECT_EQ(sim::Boxes().size(), 1u);
}

TEST_F(BindingTest, IgnoredEntryAnswersZeroAndLaterOnesAreStubbedSilently) {
    // After one Ignore, a further missing entry with a fitting stub is taken
    // without a box: 50516 removes 16 bytes like stub 4.
    EXPECT_TRUE(LoadWithout({41399, 50516}, {kIgnore}));
    EXPECT_EQ(sim::Boxes().size(), 1u);
}

// The conversion entry itself missing: the report never calls its empty slot
// and shows the texts unconverted.
TEST_F(BindingTest, MissingConversionEntryShowsUnconvertedTexts) {
    EXPECT_FALSE(LoadWithout({52158}, {kIgnore}));
    ASSERT_EQ(sim::Boxes().size(), 1u);
    EXPECT_EQ(Escaped(sim::Boxes()[0].text), Escaped(ExpectedMessage(modulePath, 52158, false)));
    EXPECT_EQ(Escaped(sim::Boxes()[0].title), Escaped(kTitleMazovia));
    EXPECT_TRUE(sim::CallsOf(52158).empty());
}

// 52028 and 52158 both missing: reporting 52028 makes the first call of 52158,
// whose resolution finds it missing and reports it first; neither report
// calls an empty slot, and the 52028 box follows with unconverted texts.
TEST_F(BindingTest, ConversionMissingWhileReportingAnotherEntry) {
    EXPECT_FALSE(LoadWithout({52028, 52158}, {kAbort, kAbort}));
    ASSERT_EQ(sim::Boxes().size(), 2u);
    EXPECT_EQ(Escaped(sim::Boxes()[0].text), Escaped(ExpectedMessage(modulePath, 52158, false)));
    EXPECT_EQ(Escaped(sim::Boxes()[1].text), Escaped(ExpectedMessage(modulePath, 52028, false)));
    EXPECT_EQ(Escaped(sim::Boxes()[1].title), Escaped(kTitleMazovia));
}

TEST_F(BindingTest, LoadingAgainAfterARefusedLoadBindsAfresh) {
    EXPECT_FALSE(LoadWithout({52030}, {kAbort}));
    sim::Reset();
    ASSERT_TRUE(plugin.Load());
    EXPECT_TRUE(sim::Boxes().empty());
    static const int host = 1;
    EXPECT_EQ(plugin.Attach(&host, nullptr), 0);
}

}  // namespace

namespace {

// The module text of the box is the plug-in's path as the system gives it in
// a 300-byte buffer: cut to 299 characters and always terminated, or
// "<nieznany>" when the system cannot tell.
TEST_F(BindingTest, BoxNamesTheModuleCutToItsBufferOrUnknown) {
    const std::string longPath = "C:\\" + std::string(400, 'p') + "\\MinusGrupy.dll";
    struct Case {
        const char* what;
        std::optional<std::string> path;
        bool fails;
        std::string shown;
    } cases[] = {
        {"short path", std::string("C:\\Program\\MinusGrupy.dll"), false, "C:\\Program\\MinusGrupy.dll"},
        {"path of 299 characters", longPath.substr(0, 299), false, longPath.substr(0, 299)},
        {"path longer than the buffer", longPath, false, longPath.substr(0, 299)},
        {"name cannot be read", std::nullopt, true, "<nieznany>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Reset();
        sim::ScriptPluginFileName(c.path, c.fails);
        EXPECT_FALSE(LoadWithout({52030}, {kAbort}));
        ASSERT_EQ(sim::Boxes().size(), 1u);
        EXPECT_EQ(Escaped(sim::Boxes()[0].text), Escaped(ExpectedMessage(c.shown, 52030)));
        plugin.Unload();
    }
}

}  // namespace
