// The interface version and record-size check at attach, the list of differing
// tables and the report that PluginSetup with a non-zero flag shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "plugin.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"

namespace {

constexpr uint32_t kStopFlags = 0xC001;
const std::string kDescription = "Zatwierdzanie na minus wybranych grup towarowych.";
const std::string kStop = "STOP!!!";

const std::string kVersionFormat = sim::Utf8ToMazovia(
    "Moduł \"%s\" i program występują w różnych wersjach!\n\n"
    "Został zakualizowany tylko program albo tylko moduł,\n"
    "a nie oba jednocześnie! Aby naprawić tę sytuację\n"
    "zainstaluj aktualizację programu wraz z modułem \"%s\".\n\n"
    "MODUŁ NIE ZOSTANIE ZAŁADOWANY!!!\n");

std::string VersionMessage() {
    std::string text = kVersionFormat;
    for (size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, kDescription);
    return text;
}

std::string ReportHeader() {
    return sim::Utf8ToMazovia("Rozmiary rekordów niektórych tabel nie zgadzają się\n"
                              "między programem a wtyczką \"") +
           kDescription + "\":\n\n\x01" "tl18l33\x01" "TABELA\tWE WTYCZCE\tW PROGRAMIE\n";
}

struct Row {
    std::string name;
    std::string pluginSize;
    std::string hostSize;
};

std::string ReportRow(const Row& row) {
    return std::string("\x01" "tp25p40\x01") + row.name + "\t" + row.pluginSize + "\t" + row.hostSize + "\n";
}

std::string ReportTail(const std::string& moduleName) {
    return sim::Utf8ToMazovia("\nModuł wtyczki \x02") + moduleName +
           sim::Utf8ToMazovia("\x01\nNIE zostanie załadowany!");
}

class LayoutCheckTest : public PluginTest {
protected:
    int32_t Attach() {
        static const int kHostValue = 1;
        return plugin.Attach(&kHostValue, nullptr);
    }

    // The plug-in's file name without its folder, as the report shows it.
    std::string ModuleName() const {
        char path[MAX_PATH] = {};
        GetModuleFileNameA(plugin.Module(), path, MAX_PATH);
        const std::string p(path);
        return p.substr(p.find_last_of('\\') + 1);
    }

    std::string ExpectedReport(const std::vector<Row>& rows) const {
        std::string text = ReportHeader();
        for (const Row& row : rows) text += ReportRow(row);
        return text + ReportTail(ModuleName());
    }

    // Asks for the report and checks that it is the table report with exactly these rows.
    void ExpectReport(const std::vector<Row>& rows) {
        sim::ClearCalls();
        EXPECT_EQ(plugin.Setup(1), 0);
        ASSERT_EQ(sim::CallsOf(52029).size(), 0u) << "the version message came instead of the table report";
        const auto shown = sim::CallsOf(52028);
        ASSERT_EQ(shown.size(), 1u) << "the report must be shown once through 52028";
        EXPECT_EQ(shown[0].texts[0], kStop);
        EXPECT_EQ(shown[0].args[2], kStopFlags);
        const std::string expected = ExpectedReport(rows);
        EXPECT_EQ(shown[0].texts[1], expected) << "expected: " << Escaped(expected)
                                               << "\n    came: " << Escaped(shown[0].texts[1]);
    }

    void ExpectVersionMessage() {
        sim::ClearCalls();
        EXPECT_EQ(plugin.Setup(1), 0);
        ASSERT_EQ(sim::CallsOf(52028).size(), 0u) << "a table report came instead of the version message";
        const auto shown = sim::CallsOf(52029);
        ASSERT_EQ(shown.size(), 1u) << "the version message must be shown once through 52029";
        const sim::Call& call = shown[0];
        EXPECT_EQ(call.texts[0], kStop);
        EXPECT_EQ(call.texts[1], kVersionFormat) << "format came as " << Escaped(call.texts[1]);
        EXPECT_EQ(call.args[2], kStopFlags);
        ASSERT_EQ(call.args.size(), 5u) << "title, format, flags and one argument per placeholder";
        EXPECT_EQ(call.texts[2], VersionMessage()) << "came " << Escaped(call.texts[2]);
    }
};

// The host has no table 48 and reports 1268 for Tspr and 520 for Tspr_dok.
TEST_F(LayoutCheckTest, WorkedExampleReportByteForByte) {
    sim::RemoveTable(48);
    sim::SetTable(45, 520);
    EXPECT_EQ(Attach(), -1);
    ExpectReport({{"w3", "210", "brak"}, {"Tspr_dok", "515", "520"}});
}

TEST_F(LayoutCheckTest, WrongInterfaceVersionComparesNoTableAndReportsTheVersions) {
    for (uint32_t version : {111u, 113u, 0u}) {
        SCOPED_TRACE(testing::Message() << "interface version " << version);
        sim::SetInterfaceVersion(version);
        sim::RemoveTable(48);  // would differ, if it were compared
        sim::ClearCalls();
        EXPECT_EQ(Attach(), -1);
        EXPECT_EQ(sim::CallsOf(51594).size(), 1u);
        EXPECT_EQ(sim::CallsOf(52256).size(), 0u) << "no table may be compared under a wrong version";
        ExpectVersionMessage();
    }
}

TEST_F(LayoutCheckTest, MatchingHostFitsAndTheReportIsTheVersionMessage) {
    EXPECT_EQ(Attach(), 0);
    std::vector<uint32_t> tables;
    for (const sim::Call& call : sim::CallsOf(52256)) tables.push_back(call.args[0]);
    EXPECT_EQ(tables, (std::vector<uint32_t>{48, 44, 45})) << "tables compared in the wrong order";
    ExpectVersionMessage();
}

TEST_F(LayoutCheckTest, ReportBeforeAnyAttachIsTheVersionMessage) { ExpectVersionMessage(); }

// Each case: the host's record sizes of tables 48, 44, 45 (absent when missing)
// and the rows the report must list.
struct SizeCase {
    const char* what;
    bool has48, has44, has45;
    int16_t size48, size44, size45;
    std::vector<Row> rows;
};

TEST_F(LayoutCheckTest, DifferingSizesAreListedInCompareOrder) {
    const SizeCase cases[] = {
        {"only Tspr_dok differs", true, true, true, 210, 1268, 516, {{"Tspr_dok", "515", "516"}}},
        {"same size, other sign", true, true, true, 210, 1268, -515, {{"Tspr_dok", "515", "-515"}}},
        {"negative 16-bit size", true, true, true, -32768, 1268, 515, {{"w3", "210", "-32768"}}},
        {"largest 16-bit size", true, true, true, 210, 32767, 515, {{"Tspr", "1268", "32767"}}},
        {"size 0 of a present table reads brak", true, true, true, 210, 0, 515, {{"Tspr", "1268", "brak"}}},
        {"every table differs", true, true, true, 211, 1267, 0x203 + 0x100,
         {{"w3", "210", "211"}, {"Tspr", "1268", "1267"}, {"Tspr_dok", "515", "771"}}},
        {"no table at all", false, false, false, 0, 0, 0,
         {{"w3", "210", "brak"}, {"Tspr", "1268", "brak"}, {"Tspr_dok", "515", "brak"}}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh module for each case: the list only ever grows.
        plugin.Unload();
        sim::Reset();
        ASSERT_TRUE(plugin.Load());
        if (c.has48) sim::SetTable(48, c.size48); else sim::RemoveTable(48);
        if (c.has44) sim::SetTable(44, c.size44); else sim::RemoveTable(44);
        if (c.has45) sim::SetTable(45, c.size45); else sim::RemoveTable(45);
        EXPECT_EQ(Attach(), -1);
        ExpectReport(c.rows);
    }
}

// The tail names the module file without its folder: the part of the path after
// its last backslash, the whole path when it has none, nothing when it is empty.
TEST_F(LayoutCheckTest, ReportTailNamesTheModuleFileWithoutItsFolder) {
    const std::string longFolder(200, 'a'), longName(200, 'b');
    const struct {
        const char* what;
        std::optional<std::string> path;
        bool fails;
        std::string name;
    } cases[] = {
        {"a full path", "C:\\Programy\\TALVEN\\Wtyczki\\MinusGrupy.dll", false, "MinusGrupy.dll"},
        {"no backslash", "MinusGrupy.dll", false, "MinusGrupy.dll"},
        {"a backslash at the end", "C:\\Wtyczki\\", false, ""},
        {"no name from the system", std::nullopt, true, ""},
        // Cut to 299 characters by the module state: 95 of the name's characters are left.
        {"a path longer than the buffer", "C:\\" + longFolder + "\\" + longName + ".dll", false, std::string(95, 'b')},
        {"a long path without a backslash", std::string(400, 'x'), false, std::string(299, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plugin.Unload();
        sim::Reset();
        sim::ScriptPluginFileName(c.path, c.fails);
        ASSERT_TRUE(plugin.Load());
        sim::SetTable(45, 520);
        EXPECT_EQ(Attach(), -1);
        sim::ClearCalls();
        EXPECT_EQ(plugin.Setup(1), 0);
        const auto shown = sim::CallsOf(52028);
        ASSERT_EQ(shown.size(), 1u);
        const std::string expected = ReportHeader() + ReportRow({"Tspr_dok", "515", "520"}) + ReportTail(c.name);
        EXPECT_EQ(shown[0].texts[1], expected) << "expected: " << Escaped(expected)
                                               << "\n    came: " << Escaped(shown[0].texts[1]);
    }
}

// Attaching again and again, with the host changing between attaches and failed
// set-ups in between: each table is listed once, the list never holds more than
// the four nodes and never comes round to itself (the report would not end).
TEST_F(LayoutCheckTest, RepeatedAttachesListEachTableOnce) {
    sim::RemoveTable(48);
    sim::SetTable(45, 520);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "attach " << i + 1);
        EXPECT_EQ(Attach(), -1);
        ExpectReport({{"w3", "210", "brak"}, {"Tspr_dok", "515", "520"}});
    }

    // Tspr now differs too; the rows behind w3 are compared and appended again.
    sim::SetTable(44, 1000);
    EXPECT_EQ(Attach(), -1);
    ExpectReport({{"w3", "210", "brak"}, {"Tspr", "1268", "1000"}, {"Tspr_dok", "515", "520"}});

    // The hook cannot go in (record size 520): its own Tspr_dok node is added once.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "failed set-up " << i + 1);
        EXPECT_EQ(plugin.Setup(0), -1);
        ExpectReport({{"w3", "210", "brak"}, {"Tspr", "1268", "1000"}, {"Tspr_dok", "515", "520"},
                      {"Tspr_dok", "515", "520"}});
    }

    // Refilling the head cuts the hook's node off; the compared rows come back.
    sim::SetTable(44, 1268);
    EXPECT_EQ(Attach(), -1);
    ExpectReport({{"w3", "210", "brak"}, {"Tspr_dok", "515", "520"}});
}

// A failed hook installation keeps every later check at -1, even on a host
// whose three compared tables all agree, and the report lists the hook's row.
TEST_F(LayoutCheckTest, FailedHookInstallationKeepsTheCheckFailing) {
    sim::RemoveTable(45);
    EXPECT_EQ(plugin.Setup(0), -1);
    sim::SetTable(45, 515);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "attach " << i + 1);
        EXPECT_EQ(Attach(), -1);
        ExpectReport({{"Tspr_dok", "515", "brak"}});
    }
}

TEST_F(LayoutCheckTest, FailedHookInstallationWithAWrongSizeListsTheHostSize) {
    sim::SetTable(45, 514);
    EXPECT_EQ(plugin.Setup(0), -1);
    ExpectReport({{"Tspr_dok", "515", "514"}});
    // The same node again, as the only one and as the last one: nothing changes.
    EXPECT_EQ(plugin.Setup(0), -1);
    ExpectReport({{"Tspr_dok", "515", "514"}});
}

}  // namespace
