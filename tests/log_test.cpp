// The plug-in's log: its setting is read once, at set-up; off it writes
// nothing; on, each event leaves one whole block that says what happened;
// a file that cannot be written changes nothing else; the size stays bounded;
// several processes writing at once leave whole blocks.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../common/sha256.h"
#include "document_fixture.h"
#include "log_support.h"
#include "plugin_path.h"
#include "seh_catch.h"
#include "simhost/dialog.h"
#include "simhost/warehouse.h"
#include "this_process.h"

namespace {

// The host's own handler returned 0, as the simulated host's does.
constexpr const char* kHostReturnedZero =
    "zatwierdzenie przez program: jego obsługa zwróciła 0"
    " (wtyczka przekazuje tę wartość programowi bez zmian i jej nie ocenia)";


const char kIni[] = "wtyczki.ini";
const char kSection[] = "Parvolen";
const char kKey[] = "Dziennik";

// What the host sees of a run: each call's ordinal and texts, without the
// log's setting reads and the journal's settings calls.
using Seen = std::vector<std::pair<uint32_t, std::vector<std::string>>>;
Seen SeenByHost() {
    Seen out;
    for (const sim::Call& c : CallsWithoutJournal()) out.emplace_back(c.ordinal, c.texts);
    return out;
}

int LogReads() {
    int n = 0;
    for (const sim::Call& c : sim::Calls()) n += IsLogSettingCall(c);
    return n;
}

class LogTest : public DocumentTest {
protected:
    void SetUp() override {
        folder = logfile::NewFolder("minusgrupy-log");
        DocumentTest::SetUp();
        if (HasFatalFailure()) return;
        // Loaded once more with its file in the test's folder, so that a
        // relative log path lies there.
        ASSERT_EQ(plugin.Attach(nullptr, nullptr), 0);
        plugin.Unload();
        sim::ScriptPluginFileName(folder + "\\MinusGrupy.dll");
        ASSERT_TRUE(plugin.Load());
        AttachAndSetUp();
        if (HasFatalFailure()) return;
        handler = sim::Table(45)->eventHandler;
        sim::ClearCalls();
    }
    void TearDown() override {
        DocumentTest::TearDown();
        logfile::RemoveFolder(folder);
    }

    // The setting takes effect at the next start of the program: it is set,
    // and the program starts again (a set-up, whose own block is removed).
    void LogTo(const std::string& value) {
        sim::SetIniValue(kIni, kSection, kKey, value);
        StartAgain();
    }
    void StartAgain() {
        sim::ClearCalls();
        ASSERT_EQ(plugin.Setup(0), 0);
        DeleteFileA(LogFile().c_str());
    }
    // The plug-in loaded afresh (once per load means once per process), set up
    // with the settings as they are now; the host's calls start at the load.
    void LoadAfresh() {
        ASSERT_EQ(plugin.Attach(nullptr, nullptr), 0);
        plugin.Unload();
        sim::ClearCalls();
        ASSERT_TRUE(plugin.Load());
        AttachAndSetUp();
        handler = sim::Table(45)->eventHandler;
    }

    // A log 200 bytes short of its limit; what it holds, or nothing when it
    // cannot be written.
    std::string NearlyFullLog() const {
        std::string filler;
        while (filler.size() < static_cast<size_t>(logfile::kLimit) - 200) filler += "wiersz wcześniejszy\r\n";
        FILE* file = std::fopen(LogFile().c_str(), "wb");
        if (!file) return {};
        const bool whole = std::fwrite(filler.data(), 1, filler.size(), file) == filler.size();
        return std::fclose(file) == 0 && whole ? filler : std::string();
    }
    std::string LogFile() const { return folder + "\\dziennik.txt"; }
    logfile::Parsed LogBlocks() const {
        const logfile::Parsed parsed = logfile::Parse(logfile::Read(LogFile()));
        for (const std::string& fault : parsed.faults) ADD_FAILURE() << fault;
        return parsed;
    }

    // The document of most tests: groups 3 and 27 ticked, 12 not.
    void ApproveSample() {
        StoreSelection(Digits({3, 27}));
        MakeDocument({3, 12, 27, 12});
        Approve();
    }

    // An approval on a thread of its own, which ends inside the host's own
    // handler; false when the thread could not be started.
    bool ApproveOnAThreadThatEndsInTheHandler() {
        sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call&) -> uint32_t {
            ExitThread(0);
            return 0;
        });
        HANDLE thread = CreateThread(nullptr, 0, &ApprovalThread, this, 0, nullptr);
        if (thread) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        sim::SetBehaviour(sim::kLineTableHandler, nullptr);
        return thread != nullptr;
    }
    // An approval that the host leaves by a jump out of its own handler,
    // which does not unwind; true when it jumped.
    bool ApproveAndJumpOutOfTheHandler() {
        sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call&) -> uint32_t { JumpOut(); });
        const bool jumped = CallWithJumpOut([this] { Approve(); });
        sim::SetBehaviour(sim::kLineTableHandler, nullptr);
        return jumped;
    }
    static DWORD WINAPI ApprovalThread(LPVOID self) {
        static_cast<LogTest*>(self)->Approve();
        return 0;
    }

    std::string folder;
};

// The host approves a document from inside the reconciliation of another
// (from its further processing, 52470): each reconciliation lists its own
// lines at its end, the inner document's within the outer block after the
// line that tells the inner approval, the outer document's after the inner
// reconciliation has ended.
TEST_F(LogTest, AnApprovalInsideTheReconciliationListsEachDocumentsOwnLines) {
    LogTo(LogFile());
    StoreSelection(Digits({3}));
    MakeDocument({3, 12});
    auto* innerCount = reinterpret_cast<int32_t*>(sim::AllocGuarded(sizeof(int32_t)));
    *innerCount = 1;
    auto** innerLines = reinterpret_cast<uint8_t**>(sim::AllocGuarded(sizeof(uint8_t*)));
    innerLines[0] = sim::AllocGuarded(sim::kLineSize, 0x44);
    Put16(innerLines[0], kGroupOffset, 3);
    for (size_t offset : kIdentityOffsets) Put16(innerLines[0], offset, 7);
    bool nested = false;
    sim::SetBehaviour(52470, [&](sim::Call& c) -> uint32_t {
        if (!nested) {
            nested = true;
            CallChecked(handler, Conv::Stdcall,
                        {kApprovalEvent, kA2, Arg(innerCount), Arg(innerLines), kA5, Arg(sim::Table(45)), kA7, kA8,
                         kA9, kA10, kA11});
        }
        return sim::AreaAnswer(c);
    });
    Approve();
    sim::SetBehaviour(52470, nullptr);
    sim::FreeGuarded(innerLines[0]);
    sim::FreeGuarded(reinterpret_cast<uint8_t*>(innerLines));
    sim::FreeGuarded(reinterpret_cast<uint8_t*>(innerCount));
    ASSERT_TRUE(nested);

    const logfile::Parsed parsed = LogBlocks();
    ASSERT_FALSE(parsed.all.empty());
    const logfile::Block& block = parsed.all.back();
    ASSERT_EQ(logfile::EventOf(block), "zatwierdzanie dokumentu");
    std::vector<int> inner, innerTicked, outerTicked, ended;
    for (size_t i = 0; i < block.lines.size(); ++i) {
        const std::string& line = block.lines[i];
        const int at = static_cast<int>(i);
        if (line == "zatwierdzanie dokumentu w trakcie tego zatwierdzania, pozycji dokumentu: 1") inner.push_back(at);
        if (line.rfind("pozycja 1, grupa 3 (zaznaczona), identyfikator 7 7 7;", 0) == 0) innerTicked.push_back(at);
        else if (line.rfind("pozycja 1, grupa 3 (zaznaczona), identyfikator ", 0) == 0) outerTicked.push_back(at);
        if (line == "uzgodnienie pozycji: wykonane do końca") ended.push_back(at);
    }
    std::string shown;
    for (const std::string& line : block.lines) shown += "\n  " + line;
    ASSERT_EQ(inner.size(), 1u) << shown;
    ASSERT_EQ(innerTicked.size(), 1u) << shown;
    ASSERT_EQ(outerTicked.size(), 1u) << shown;
    ASSERT_EQ(ended.size(), 2u) << shown;
    EXPECT_LT(inner[0], innerTicked[0]) << shown;
    EXPECT_LT(innerTicked[0], ended[0]) << "the inner document's ticked line at the inner reconciliation's end" << shown;
    EXPECT_LT(ended[0], outerTicked[0]) << "the outer document's ticked line at the outer reconciliation's end" << shown;
    EXPECT_LT(outerTicked[0], ended[1]) << shown;
}

// Off (no setting, an empty one, blanks): no file anywhere in the plug-in's
// folder; the setting is read once, at the start of the set-up, and an
// approval makes exactly the host calls it makes with the log on, none of
// them a read of the setting.
TEST_F(LogTest, OffWritesNothingAndTheSettingIsReadAtSetUpAlone) {
    const std::optional<std::string> offValues[] = {std::nullopt, "", "   "};
    std::vector<int> widths;
    sim::SetBehaviour(41399, [&widths](sim::Call& call) -> uint32_t {
        if (IsLogSettingCall(call)) {
            auto more = reinterpret_cast<va_list>(call.args.at(5));
            widths.push_back(va_arg(more, int));
        }
        return sim::AreaAnswer(call);
    });
    std::optional<Seen> off;
    std::vector<std::string> linesOff;
    for (const std::optional<std::string>& value : offValues) {
        SCOPED_TRACE(value ? "Dziennik=\"" + *value + "\"" : "no Dziennik");
        if (value)
            LogTo(*value);
        else
            sim::EraseIniValue(kIni, kSection, kKey), StartAgain();
        ASSERT_FALSE(sim::Calls().empty());
        const sim::Call& read = sim::Calls().front();
        ASSERT_TRUE(IsLogSettingCall(read)) << "the set-up starts with the read of the log's setting";
        EXPECT_EQ(LogReads(), 1);
        EXPECT_EQ(read.args.at(1), 8u) << "mode 8 reads";
        EXPECT_EQ(read.texts, (std::vector<std::string>{kIni, kSection, kKey, "%*s"}));
        EXPECT_EQ(widths.back(), MAX_PATH - 1) << "the width that bounds the value";
        sim::ClearCalls();
        ApproveSample();
        EXPECT_EQ(LogReads(), 0) << "an approval reads the log's setting";
        EXPECT_TRUE(logfile::FilesIn(folder).empty()) << "a file appeared: " << logfile::FilesIn(folder).at(0);
        if (!off) {
            off = SeenByHost();
            linesOff = Lines();
        } else {
            EXPECT_EQ(SeenByHost(), *off);
        }
    }

    LogTo(LogFile());
    sim::ClearCalls();
    ApproveSample();
    EXPECT_EQ(LogReads(), 0);
    EXPECT_EQ(SeenByHost(), *off) << "with the log on the host sees the same calls";
    EXPECT_EQ(Lines(), linesOff) << "and the lines come out the same";
    EXPECT_EQ(LogBlocks().blocks.size(), 1u);
}

// The plug-in's own settings are read at set-up alone: approvals, the group
// dialog and the report read none of them, and a changed Dziennik takes
// effect at the next start of the program (its next set-up).
TEST_F(LogTest, OwnSettingsAreReadAtSetUpAndTakeEffectAtTheNextStart) {
    LogTo(LogFile());
    const std::string other = folder + "\\drugi.txt";
    sim::SetIniValue(kIni, kSection, kKey, other);
    sim::ClearCalls();
    ApproveSample();
    sim::DialogScript cancel;
    cancel.result = 0x5002;
    sim::ScriptDialog(cancel);
    sim::RunCommand(31054);
    EXPECT_EQ(plugin.Setup(1), 0);
    for (const sim::Call& c : sim::Calls())
        EXPECT_FALSE(IsLogSettingCall(c) || IsJournalCall(c)) << "a read of " << c.texts.at(2) << " after set-up";
    EXPECT_EQ(LogBlocks().blocks.size(), 3u) << "the approval, the dialog and the report, in the file set up";
    EXPECT_FALSE(logfile::Exists(other));

    StartAgain();
    ApproveSample();
    EXPECT_EQ(logfile::Parse(logfile::Read(other)).blocks.size(), 2u) << "the set-up's block and the approval's";
    DeleteFileA(other.c_str());
}

// On: a short start entry before the host's handler, then the approval's
// block, each starting with its time and who approved, whose lines say what
// the approval did, in the order it did it: warehouses by their record in the
// warehouse file from 1, the groups the reconciliation used, each ticked line
// from 1 with its identifier and its carried fields' bytes, before and after
// the reconciliation when the host's processing changed them.
TEST_F(LogTest, AnApprovalWritesOneBlockThatSaysWhatHappened) {
    LogTo(LogFile());
    // The host's processing fills the blank line 1 in again with its own
    // identifier and a new value in field 200; line 3 it leaves blank.
    sim::ScriptEdit(52470, 0, 0, 509, {0x01, 0x00, 0x01, 0x01, 0x01, 0x02});
    sim::ScriptEdit(52470, 0, 0, 200, {0xDE, 0xAD, 0xBE, 0xEF});
    ApproveSample();

    const std::string text = logfile::Read(LogFile());
    ASSERT_EQ(text.compare(0, 3, logfile::kBom), 0) << "a new file starts with the UTF-8 byte-order mark";
    const logfile::Parsed parsed = LogBlocks();
    ASSERT_EQ(parsed.all.size(), 2u);
    const logfile::Block& start = parsed.all[0];
    EXPECT_EQ(logfile::EventOf(start), logfile::kStartEvent);
    // The first approval after the set-up: no group loaded yet, and the entry
    // says where they will come from rather than that there are none.
    EXPECT_EQ(start.lines, (std::vector<std::string>{
                               "pozycji dokumentu: 4",
                               "grupy zaznaczone: w pamięci jeszcze żadna; uzgodnienie pozycji odczyta je z Grupy_minus",
                           }));
    const logfile::Block& block = parsed.all[1];
    EXPECT_EQ(logfile::EventOf(block), "zatwierdzanie dokumentu");
    for (const logfile::Block* b : {&start, &block}) {
        const std::string who = this_process::InLogHeader() + logfile::EventOf(*b);
        EXPECT_EQ(b->header, "=== " + b->started + " " + who);
        EXPECT_FALSE(b->started.empty() || b->ended.empty()) << b->header << " / " << b->end;
        EXPECT_LE(b->started, b->ended);
    }
    EXPECT_LE(start.ended, block.started) << "the start entry goes to the file before the approval's block starts";

    const std::vector<std::string> expected = {
        "pozycji dokumentu: 4",
        "rekord 1 w pliku magazynów: własny tryb 0, zapisano tryb 2",
        "rekord 2 w pliku magazynów: własny tryb 1, zapisano tryb 2",
        "rekord 3 w pliku magazynów: własny tryb 0, zapisano tryb 2",
        "zapisano tryby magazynów w pliku blokady (magazynów: 3)",
        kHostReturnedZero,
        "rekord 1 w pliku magazynów: przywrócono tryb 0",
        "rekord 2 w pliku magazynów: przywrócono tryb 1",
        "rekord 3 w pliku magazynów: przywrócono tryb 0",
        "w pliku blokady wszystkie tryby oznaczono jako przywrócone",
        "grupy zaznaczone do zatwierdzania na minus: 3, 27",
        "komunikat „Uwaga”: Proszę czekać!",
        "pozycja 1, grupa 3 (zaznaczona), identyfikator 1 257 513; pola przenoszone po zatwierdzeniu: "
        "200:696C6F72 307:AAADB0B3 443:4245484B4E515457 451:5A5D606366696C6F 459:7275787B7E818487 467:8A8D9093 "
        "507:0205 140:B5B8BBBE; po uzgodnieniu: 200:DEADBEEF 307:00000000 443:0000000000000000 (0) "
        "451:0000000000000000 (0) 459:0000000000000000 (0) 467:00000000 507:0000 140:00000000",
        "pozycja 2, grupa 12 (niezaznaczona), identyfikator 2 258 514; pola przenoszone (bez zmian w uzgodnieniu): "
        "200:86898C8F 307:C7CACDD0 443:5F6265686B6E7174 451:777A7D808386898C 459:8F9295989B9EA1A4 467:A7AAADB0 "
        "507:1F22 140:D2D5D8DB",
        "pozycja 3, grupa 27 (zaznaczona), identyfikator 3 259 515; pola przenoszone (bez zmian w uzgodnieniu): "
        "200:A3A6A9AC 307:E4E7EAED 443:7C7F8285888B8E91 451:94979A9DA0A3A6A9 459:ACAFB2B5B8BBBEC1 (≈-515618997,7) "
        "467:C4C7CACD "
        "507:3C3F 140:EFF2F5F8",
        "pozycja 4, grupa 12 (niezaznaczona), identyfikator 4 260 516; pola przenoszone (bez zmian w uzgodnieniu): "
        "200:C0C3C6C9 307:0104070A 443:999C9FA2A5A8ABAE 451:B1B4B7BABDC0C3C6 459:C9CCCFD2D5D8DBDE 467:E1E4E7EA "
        "507:595C 140:0C0F1215",
        "uzgodnienie pozycji: wykonane do końca",
    };
    EXPECT_EQ(block.lines, expected);
    EXPECT_EQ(block.end, "=== koniec bloku " + block.ended + " (wierszy: 17)");
    // The bytes the block shows are the line's own: field 200 of line 1 as
    // the host's processing wrote it, which the reconciliation carried over.
    EXPECT_EQ(Lines()[0].substr(200, 4), "\xDE\xAD\xBE\xEF");

    // A second approval appends its two blocks, without a second mark; its
    // start entry finds the groups the first one loaded, which the next load
    // can only add to.
    ApproveSample();
    const logfile::Parsed again = LogBlocks();
    ASSERT_EQ(again.all.size(), 4u);
    EXPECT_EQ(logfile::EventOf(again.all[2]), logfile::kStartEvent);
    EXPECT_EQ(again.all[2].lines.at(1), "grupy zaznaczone w pamięci (uzgodnienie pozycji doda do nich zapisane w Grupy_minus): 3, 27");
}

// What an integrator looks for in a block: every line processed under the
// override, ticked or not, with its group; an unticked line that the
// reconciliation took back from below zero shows both values, and 8-byte
// fields read as the numbers they hold; a warehouse already at mode 2 is not
// said to have been switched.
TEST_F(LogTest, EveryApprovedLineIsListedWithItsGroupAndItsQuantitiesAsNumbers) {
    LogTo(LogFile());
    sim::WarehouseBytes second = sim::WarehouseRecordAt(1);
    second[22] = 2;
    second[23] = 0;
    sim::SetWarehouseRecordAt(1, second);
    StoreSelection(Digits({3}));
    MakeDocument({3, 12});
    auto put = [](uint8_t* line, size_t offset, double value) { std::memcpy(line + offset, &value, sizeof value); };
    // Under the override: the ticked line issues 2.5, the unticked one goes to -15.
    put(doc.lines[0], 443, 2.5);
    put(doc.lines[0], 451, 0.1 + 0.2);  // a calculation's result: ten digits only round it
    put(doc.lines[1], 459, -15.0);
    // The host's second run, under the warehouses' own modes, stops the
    // unticked line at zero.
    sim::ScriptEdit(52470, 1, 1, 459, std::vector<uint8_t>(8, 0));
    Approve();

    const logfile::Parsed parsed = LogBlocks();
    ASSERT_EQ(parsed.blocks.size(), 1u);
    std::vector<std::string> listed;
    for (const std::string& line : parsed.blocks[0].lines)
        if (line.rfind("pozycja ", 0) == 0 || line.rfind("rekord 2 ", 0) == 0) listed.push_back(line);
    ASSERT_EQ(listed.size(), 4u) << ::testing::PrintToString(parsed.blocks[0].lines);
    EXPECT_EQ(listed[0], "rekord 2 w pliku magazynów: własny tryb 2, zapisano go bez zmiany");
    EXPECT_EQ(listed[1], "rekord 2 w pliku magazynów: przywrócono tryb 2");
    EXPECT_EQ(listed[2].rfind("pozycja 1, grupa 3 (zaznaczona), identyfikator 1 257 513; pola przenoszone ", 0), 0u)
        << listed[2];
    EXPECT_NE(listed[2].find(" 443:0000000000000440 (2,5) 451:343333333333D33F (≈0,3) "), std::string::npos)
        << listed[2];
    EXPECT_EQ(listed[3].rfind("pozycja 2, grupa 12 (niezaznaczona), identyfikator 2 258 514; pola przenoszone po "
                              "zatwierdzeniu: ",
                              0),
              0u)
        << listed[3];
    const size_t after = listed[3].find("; po uzgodnieniu:");
    ASSERT_NE(after, std::string::npos) << listed[3];
    EXPECT_NE(listed[3].find(" 459:0000000000002EC0 (-15) "), std::string::npos) << listed[3];
    EXPECT_LT(listed[3].find(" 459:0000000000002EC0 (-15) "), after);
    EXPECT_NE(listed[3].find(" 459:0000000000000000 (0) ", after), std::string::npos) << listed[3];
    // Bytes that read as no exact number are left as bytes.
    EXPECT_NE(listed[3].find(" 443:5F6265686B6E7174 451:"), std::string::npos) << listed[3];
}

// Approvals that meet a failure: the messages the user saw, in words (markup
// left out, line breaks as " / "), and whether the reconciliation ran to its end.
TEST_F(LogTest, MessagesShownDuringAnApprovalAreInTheBlockInWords) {
    struct Case {
        const char* name;
        void (*fail)();
        std::vector<std::string> wanted;
    };
    const Case cases[] = {
        // The boxes come after the approval, once its lock is given back.
        {"warehouse file does not open", [] { sim::FailWarehouseOpen(true); },
         {"uzgodnienie pozycji: wykonane do końca",
          "komunikat „Błąd”: Błąd w _fopensw_check-zmienWszystkieMagazynyNaMinusy! / Operacja niekompletna!",
          "komunikat „Uwaga”: Ten dokument był zatwierdzany bez przełączania trybów magazynów: pozycje / zaznaczonych "
          "grup potraktowano tak jak pozostałe. / Przyczyna: nie udało się otworzyć pliku magazynów. / Sprawdź dostęp "
          "do danych programu (dysk sieciowy, uprawnienia, plik zablokowany / przez inny program)."}},
        {"no memory for the backup", [] { sim::FailBackup(true); },
         {"uzgodnienie pozycji: przerwane",
          "komunikat „Uwaga”: Nie mogę zarezerwować pamięci! / Operacja niekompletna!"}},
        {"no header table", [] { sim::RemoveTable(44); },
         {"uzgodnienie pozycji: przerwane", "komunikat „Błąd”: Błąd operacji dyskowej!"}},
        // The record kept its own mode, so the restore has nothing to write there.
        {"a warehouse write fails", [] { sim::FailWarehouseWritesAt({1}); },
         {"rekord 2 w pliku magazynów: własny tryb 1, nie udało się zapisać trybu 2",
          kHostReturnedZero, "rekord 1 w pliku magazynów: przywrócono tryb 0",
          "rekord 3 w pliku magazynów: przywrócono tryb 0"}},
    };
    LogTo(LogFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(LogFile().c_str());
        c.fail();
        ApproveSample();
        sim::FailWarehouseOpen(false);
        sim::FailBackup(false);
        sim::FailWarehouseWritesAt({});
        sim::SetTable(44, 1268);
        const logfile::Parsed parsed = LogBlocks();
        ASSERT_EQ(parsed.blocks.size(), 1u);
        const std::vector<std::string>& lines = parsed.blocks[0].lines;
        size_t at = 0;
        for (const std::string& wanted : c.wanted) {
            while (at < lines.size() && lines[at] != wanted) ++at;
            EXPECT_LT(at, lines.size()) << "missing, or out of order: " << wanted;
        }
        for (const std::string& line : lines)
            for (unsigned char ch : line) ASSERT_GE(ch, 0x20) << "a control byte in: " << line;
    }
}

// The SHA-256 of a file, as 64 lowercase hexadecimal digits.
std::string Sha256Of(const std::string& path) {
    const std::string bytes = logfile::Read(path);
    sha256::State state;
    sha256::Begin(&state);
    sha256::Add(&state, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    char hex[65];
    sha256::End(&state, hex);
    return hex;
}

// Set-up: the plug-in's version and build, its file and that file's SHA-256,
// the hook, the installation notice, the lock file and the reminder, and the
// recovery of an interrupted approval's warehouse modes (here from an earlier
// version's value in the settings, which the set-up clears).
TEST_F(LogTest, SetUpWithARecoveryWritesItsBlock) {
    ASSERT_EQ(plugin.Attach(nullptr, nullptr), 0);
    // The plug-in's file at the path it finds for itself.
    const std::string dll = folder + "\\MinusGrupy.dll";
    ASSERT_TRUE(CopyFileA(PluginPath().c_str(), dll.c_str(), FALSE));
    sim::EraseSetting("Parvolen", "Pytaj");
    sim::SetIniValue(kIni, kSection, "Blokada_czekaj", "45");
    // Position 1 was at mode 1 before an approval that never finished.
    sim::SetIniValue(kIni, kSection, "Magazyny_zapis", "1:010001");
    sim::WarehouseBytes record = sim::WarehouseRecordAt(1);
    record[22] = 2;
    record[23] = 0;
    sim::SetWarehouseRecordAt(1, record);
    sim::SetIniValue(kIni, kSection, kKey, LogFile());
    ASSERT_EQ(plugin.Setup(0), 0);
    sim::EraseIniValue(kIni, kSection, "Blokada_czekaj");

    const logfile::Parsed parsed = LogBlocks();
    ASSERT_EQ(parsed.blocks.size(), 1u);
    EXPECT_EQ(logfile::EventOf(parsed.blocks[0]), "uruchomienie wtyczki");
    std::vector<std::string> lines = parsed.blocks[0].lines;
    ASSERT_GE(lines.size(), 3u);
    // The version line: the release's version and build, the commit, whether
    // a release, whether a clean tree.
    const std::string& version = lines[0];
    EXPECT_EQ(version.rfind("wersja wtyczki: ", 0), 0u) << version;
    EXPECT_NE(version.find(", commit "), std::string::npos) << version;
    EXPECT_TRUE(version.find(", wydanie: tak, ") != std::string::npos ||
                version.find(", wydanie: nie, ") != std::string::npos)
        << version;
    EXPECT_TRUE(version.size() > 3 && (version.compare(version.size() - 3, 3, "tak") == 0 ||
                                       version.compare(version.size() - 3, 3, "nie") == 0))
        << version;
    lines.erase(lines.begin());
    const std::vector<std::string> expected = {
        "plik wtyczki: " + dll,
        "SHA-256 pliku wtyczki: " + Sha256Of(dll),
        "przejęcie obsługi tabeli Tspr_dok: tak",
        "komunikat: Zainstalowano wtyczkę do programu: / Zatwierdzanie na minus wybranych grup towarowych.",
        "plik magazynów: nazwa podana przez program nie wskazuje istniejącego pliku: C:\\TALVEN\\DANE\\W3.DAT",
        "plik blokady: " + sim::SharedFolder() + "\\MinusGrupy.lck",
        "przypomnienie o zatwierdzaniu na innym stanowisku: co 45 s (Blokada_czekaj)",
        "rekord 2 w pliku magazynów: przywrócono tryb 1",
        "przywracanie po przerwanym zatwierdzaniu: przywrócono tryb 1 magazynu",
        "komunikat „Uwaga”: Poprzednie zatwierdzanie dokumentu zostało przerwane / (nie wiadomo, na którym "
        "stanowisku). / Przywrócono własne tryby stanów ujemnych tym magazynom / (rekord w pliku magazynów, "
        "licząc od 1: tryb): / 2: 1",
    };
    EXPECT_EQ(lines, expected);
    DeleteFileA(dll.c_str());
}

// The host's process dies inside its own handler (the approval's thread
// ends there, and the plug-in is unloaded as with the process): the log holds
// the approval's start entry and no block of the approval itself. The next
// start gives the modes back and its block says who left them, the warehouses
// by their records from 1, and what it gave back.
TEST_F(LogTest, ACrashedApprovalLeavesItsStartAndTheRecoverySaysWhoLeftIt) {
    LogTo(LogFile());
    StoreSelection(Digits({3, 27}));
    MakeDocument({3, 12, 27, 12});
    ASSERT_TRUE(ApproveOnAThreadThatEndsInTheHandler());
    plugin.Unload();

    const logfile::Parsed crashed = LogBlocks();
    ASSERT_EQ(crashed.all.size(), 1u) << "the start entry alone";
    EXPECT_EQ(logfile::EventOf(crashed.all[0]), logfile::kStartEvent);
    EXPECT_EQ(crashed.all[0].pid, GetCurrentProcessId());
    EXPECT_EQ(crashed.all[0].lines.at(0), "pozycji dokumentu: 4");

    sim::Table(45)->eventHandler = sim::LineTableHandler();
    ASSERT_TRUE(plugin.Load());
    AttachAndSetUp();
    const logfile::Parsed parsed = LogBlocks();
    ASSERT_EQ(parsed.all.size(), 2u);
    const logfile::Block& setUp = parsed.all[1];
    EXPECT_EQ(logfile::EventOf(setUp), "uruchomienie wtyczki");
    const std::vector<std::string>& lines = setUp.lines;
    const auto at = [&lines](const std::string& prefix) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
        return -1;
    };
    const int leftBy = at("przerwane zatwierdzanie zostawił: ");
    ASSERT_GE(leftBy, 0) << "who left the journal";
    // This very process left it: its computer, user, session and process, and since when it held the lock.
    const std::string& who = lines[static_cast<size_t>(leftBy)];
    const std::string expectedWho = "przerwane zatwierdzanie zostawił: " + this_process::InHolderLine() + ", od ";
    EXPECT_EQ(who.substr(0, expectedWho.size()), expectedWho);
    EXPECT_EQ(who.size(), expectedWho.size() + 19) << "a time of the form YYYY-MM-DD hh:mm:ss: " << who;
    EXPECT_TRUE(logfile::IsStamp(who.substr(expectedWho.size()) + ".000")) << who;
    // The sample warehouses: records 1 to 3 take part, at own modes 0, 1, 0.
    const std::vector<std::string> givenBack = {
        "rekord 1 w pliku magazynów: przywrócono tryb 0",
        "rekord 2 w pliku magazynów: przywrócono tryb 1",
        "rekord 3 w pliku magazynów: przywrócono tryb 0",
        "przywracanie po przerwanym zatwierdzaniu: przywrócono tryby 3 magazynów",
    };
    const int first = at(givenBack[0]);
    ASSERT_GT(first, leftBy) << "who left it comes before what is given back";
    for (size_t k = 0; k < givenBack.size(); ++k)
        EXPECT_EQ(lines.at(static_cast<size_t>(first) + k), givenBack[k]);
}

// A thread of the host ended inside its handler while the process went on,
// or the host left its handler by a jump that did not unwind: the next
// approval ends the gone one's block with what it had and says why, then
// gives back what it left, naming who left it (this very process).
TEST_F(LogTest, AnApprovalThatIsGoneIsClosedByTheNext) {
    const struct {
        const char* what;
        bool jump;
        const char* why;
    } cases[] = {
        {"its thread ended", false,
         "zatwierdzanie przerwane: jego wątek zakończył się w obsłudze programu"},
        {"a jump out of the host's handler", true,
         "zatwierdzanie przerwane: program wyszedł z jego obsługi bez powrotu do wtyczki"},
    };
    LogTo(LogFile());
    StoreSelection(Digits({3, 27}));
    MakeDocument({3, 12, 27, 12});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(LogFile().c_str());
        ASSERT_TRUE(c.jump ? ApproveAndJumpOutOfTheHandler() : ApproveOnAThreadThatEndsInTheHandler());
        Approve();

        const logfile::Parsed parsed = LogBlocks();
        ASSERT_EQ(parsed.all.size(), 4u);
        EXPECT_EQ(logfile::EventOf(parsed.all[0]), logfile::kStartEvent);
        const logfile::Block& dead = parsed.all[1];
        EXPECT_EQ(logfile::EventOf(dead), "zatwierdzanie dokumentu");
        ASSERT_FALSE(dead.lines.empty());
        EXPECT_EQ(dead.lines.back(), c.why);
        EXPECT_EQ(std::count(dead.lines.begin(), dead.lines.end(), kHostReturnedZero), 0)
            << "the host's handler never returned";
        EXPECT_EQ(logfile::EventOf(parsed.all[2]), logfile::kStartEvent);
        const logfile::Block& next = parsed.all[3];
        ASSERT_GE(next.lines.size(), 2u);
        EXPECT_EQ(next.lines[1].rfind("przerwane zatwierdzanie zostawił: " + this_process::InHolderLine() + ", od ", 0), 0u)
            << next.lines[1];
        EXPECT_EQ(std::count(next.lines.begin(), next.lines.end(), "uzgodnienie pozycji: wykonane do końca"), 1);
        // The recovery's message, kept until the approval's end, comes last.
        EXPECT_EQ(next.lines.back().rfind("komunikat „Uwaga”: Poprzednie zatwierdzanie dokumentu zostało przerwane", 0),
                  0u);
    }
}

// An approval that waited for the lock says in its block how long, and for
// what: another workstation's hold of the lock, or a lock file that another
// program kept open without sharing. One that did not wait says nothing of it.
TEST_F(LogTest, AnApprovalThatWaitedSaysHowLongAndForWhat) {
    const struct {
        const char* what;
        DWORD share;
        bool holdsTheLock;  // the byte that the lock takes
        const char* line;
    } cases[] = {
        {"another workstation holds the lock", FILE_SHARE_READ | FILE_SHARE_WRITE, true,
         "oczekiwanie na zatwierdzanie na innym stanowisku: "},
        {"another program keeps the lock file open without sharing", 0, false,
         "oczekiwanie na plik blokady otwarty na wyłączność przez inny program albo na zatwierdzanie na innym "
         "stanowisku: "},
        {"nothing holds it", FILE_SHARE_READ | FILE_SHARE_WRITE, false, nullptr},
    };
    LogTo(LogFile());
    StoreSelection(Digits({3, 27}));
    MakeDocument({3, 12, 27, 12});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteFileA(LogFile().c_str());
        const HANDLE other = CreateFileA(sim::LockFile().c_str(), GENERIC_READ | GENERIC_WRITE, c.share, nullptr,
                                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE);
        OVERLAPPED at = {};
        at.Offset = 0x7FFFFFF0;
        if (c.holdsTheLock) {
            ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
        }
        const HANDLE thread = CreateThread(nullptr, 0, &ApprovalThread, this, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        if (c.line) {
            EXPECT_EQ(WaitForSingleObject(thread, 300), static_cast<DWORD>(WAIT_TIMEOUT))
                << "the approval went on under another's hold";
        } else {
            EXPECT_EQ(WaitForSingleObject(thread, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
        }
        CloseHandle(other);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);

        const logfile::Parsed parsed = LogBlocks();
        ASSERT_EQ(parsed.blocks.size(), 1u);
        std::vector<std::string> waits;
        for (const std::string& line : parsed.blocks[0].lines)
            if (line.rfind("oczekiwanie na ", 0) == 0) waits.push_back(line);
        if (!c.line) {
            EXPECT_TRUE(waits.empty()) << waits.front();
            continue;
        }
        ASSERT_EQ(waits.size(), 1u);
        const std::string& line = waits[0];
        ASSERT_EQ(line.rfind(c.line, 0), 0u) << line;
        const std::string figure = line.substr(std::strlen(c.line));
        const size_t digits = figure.find_first_not_of("0123456789");
        EXPECT_TRUE(digits > 0 && digits != std::string::npos && figure.substr(digits) == " ms") << line;
    }
}

// The group dialog: the selection as saved after OK; after Cancel, that nothing was saved.
TEST_F(LogTest, TheGroupDialogWritesTheSavedSelection) {
    LogTo(LogFile());
    const std::optional<sim::Command> command = sim::FindCommand(31054);
    ASSERT_TRUE(command);
    sim::DialogScript ok;
    ok.notifications = {{0x430F, 0}};
    ok.selection = {{3, 1}, {27, 1}, {450, 1}};
    ok.result = 0x5001;
    sim::ScriptDialog(ok);
    sim::RunCommand(31054);
    sim::DialogScript cancel;
    cancel.result = 0x5002;
    sim::ScriptDialog(cancel);
    sim::RunCommand(31054);

    const logfile::Parsed parsed = LogBlocks();
    ASSERT_EQ(parsed.blocks.size(), 2u);
    EXPECT_EQ(logfile::EventOf(parsed.blocks[0]), "wybór grup");
    EXPECT_EQ(parsed.blocks[0].lines, std::vector<std::string>{"zapisany wybór grup: 3, 27, 450"});
    EXPECT_EQ(parsed.blocks[1].lines,
              std::vector<std::string>{"okno zamknięte bez OK (wynik 0x5002): wybór nie zapisany"});
}

// A declined host hears only the check: its version (and, for the plug-in's
// own version, its three table descriptors), no read of a setting and no
// message inside ordinal 30001, so nothing is logged for it, whether the log
// is on in a freshly loaded plug-in or was set up before. The report, later,
// is logged once set-up has read the log's setting.
TEST_F(LogTest, ADeclinedHostHearsOnlyTheCheckAndItsReportIsLogged) {
    sim::SetIniValue(kIni, kSection, kKey, LogFile());
    struct Case {
        const char* name;
        int32_t version;
        int16_t warehouseSize;
        std::vector<uint32_t> heard;
    };
    const Case cases[] = {
        {"another interface version", 111, 210, {51594}},
        {"a record size that differs", 112, 200, {51594, 52256, 52256, 52256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(plugin.Attach(nullptr, nullptr), 0);
        plugin.Unload();
        ASSERT_TRUE(plugin.Load());
        sim::SetInterfaceVersion(c.version);
        sim::SetTable(48, c.warehouseSize);
        sim::ClearCalls();
        EXPECT_EQ(plugin.Attach(&kA2, nullptr), -1);
        EXPECT_EQ(sim::CallOrder(), c.heard);
        EXPECT_EQ(plugin.Setup(1), 0);
        EXPECT_FALSE(logfile::Exists(LogFile())) << "the log's setting is not known before a set-up";
        sim::SetInterfaceVersion(112);
        sim::SetTable(48, 210);
    }

    // Set up with the log on, then declined by a host whose sizes differ.
    LoadAfresh();
    DeleteFileA(LogFile().c_str());
    sim::SetTable(48, 200);
    sim::ClearCalls();
    EXPECT_EQ(plugin.Attach(&kA2, nullptr), -1);
    EXPECT_EQ(sim::CallOrder(), (std::vector<uint32_t>{51594, 52256, 52256, 52256}));
    EXPECT_FALSE(logfile::Exists(LogFile())) << "a declined host leaves no block";
    EXPECT_EQ(plugin.Setup(1), 0);

    const logfile::Parsed parsed = LogBlocks();
    ASSERT_EQ(parsed.blocks.size(), 1u);
    EXPECT_EQ(logfile::EventOf(parsed.blocks[0]), "komunikat wtyczki");
    ASSERT_EQ(parsed.blocks[0].lines.size(), 1u);
    EXPECT_EQ(parsed.blocks[0].lines[0],
              "komunikat „STOP!!!”: Rozmiary rekordów niektórych tabel nie zgadzają się / między programem a "
              "wtyczką \"Zatwierdzanie na minus wybranych grup towarowych.\": /  / TABELA WE WTYCZCE W PROGRAMIE / "
              "w3 210 200 /  / Moduł wtyczki MinusGrupy.dll / NIE zostanie załadowany!");
    sim::SetTable(48, 210);
}

std::string Padded(const char* before, const std::string& text, const char* after) {
    std::string out = before;
    out += text;
    out += after;
    return out;
}

// A path in the settings, the log's or the lock folder's, is taken the same
// way: the blanks around it trimmed, a relative one beside the plug-in's own
// file whatever the current folder.
TEST_F(LogTest, SettingPathsAreTrimmedAndRelativeOnesLieBesideThePlugIn) {
    const std::string lockFolder = folder + "\\blokada";
    const std::string lockFile = lockFolder + "\\MinusGrupy.lck";
    ASSERT_TRUE(CreateDirectoryA(lockFolder.c_str(), nullptr));
    struct Case {
        const char* name;
        std::string log, lock;
    };
    const Case cases[] = {
        {"relative", "dziennik.txt", "blokada"},
        {"relative, with blanks around", "  dziennik.txt\t", " \tblokada  "},
        {"absolute, with blanks around", Padded(" ", LogFile(), " "), Padded("  ", lockFolder, "\t")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SetIniValue(kIni, kSection, "Katalog_wspolny", c.lock);
        LogTo(c.log);
        ApproveSample();
        EXPECT_EQ(LogBlocks().blocks.size(), 1u);
        EXPECT_TRUE(logfile::Exists(lockFile)) << "the lock file in " << lockFolder;
        DeleteFileA(LogFile().c_str());
        DeleteFileA(lockFile.c_str());
    }
    EXPECT_EQ(logfile::FilesIn(folder), std::vector<std::string>{"blokada"});
    sim::SetIniValue(kIni, kSection, "Katalog_wspolny", sim::SharedFolder());
    StartAgain();
    RemoveDirectoryA(lockFolder.c_str());
}

// A log that cannot be opened or written: the set-up and the approvals are
// the same as with the log off, and the user is told once per load, with one
// "Uwaga" at the set-up's end (after the installation notice and the lock's
// own notices, where the host expects messages), never inside an approval.
TEST_F(LogTest, ALogThatCannotBeWrittenChangesNothingElseAndIsToldOnce) {
    sim::EraseIniValue(kIni, kSection, kKey);
    LoadAfresh();
    const Seen setUpOff = SeenByHost();
    sim::ClearCalls();
    ApproveSample();
    const Seen off = SeenByHost();
    const std::vector<std::string> linesOff = Lines();

    struct Case {
        const char* name;
        std::string value;
    };
    const Case cases[] = {
        {"a folder that does not exist", folder + "\\brak\\dziennik.txt"},
        {"the name of a folder", folder},
        {"a path too long for the system", std::string(MAX_PATH - 1, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SetIniValue(kIni, kSection, kKey, c.value);
        LoadAfresh();
        Seen setUp = SeenByHost();
        ASSERT_FALSE(setUp.empty());
        ASSERT_EQ(setUp.back().first, 52028u) << "the user is told at the set-up's end";
        EXPECT_EQ(setUp.back().second.at(0), sim::Utf8ToMazovia("Uwaga"));
        EXPECT_NE(setUp.back().second.at(1).find(sim::Utf8ToMazovia("Nie mogę zapisać dziennika wtyczki")),
                  std::string::npos);
        EXPECT_NE(setUp.back().second.at(1).find(c.value), std::string::npos) << "naming the setting";
        setUp.pop_back();
        EXPECT_EQ(setUp, setUpOff);
        for (int round = 0; round < 2; ++round) {
            sim::ClearCalls();
            ApproveSample();
            EXPECT_EQ(Lines(), linesOff);
            EXPECT_EQ(SeenByHost(), off) << "round " << round;
        }
        ASSERT_EQ(plugin.Setup(0), 0);
        for (const sim::Call& call : sim::CallsOf(52028))
            EXPECT_EQ(call.texts.at(1).find(sim::Utf8ToMazovia("Nie mogę zapisać dziennika")), std::string::npos)
                << "told again at a second set-up";
        EXPECT_EQ(logfile::FilesIn(folder).size(), 0u);
    }
    sim::EraseIniValue(kIni, kSection, kKey);
}

// A host that fills the value's buffer past the width it was given (up to the
// 1,024 bytes every settings read of the plug-in has): the value is taken cut
// to the width, nothing beyond the buffer is touched (the guards say so at the
// end of the test), and the set-up runs. The cut value leaves no room for
// the name of the previous file, so it is a log that cannot be written.
TEST_F(LogTest, AValueWrittenPastItsWidthIsCut) {
    const std::string value = folder + "\\" + std::string(1023 - folder.size() - 1, 'b');
    sim::SetBehaviour(41399, [&value](sim::Call& call) -> uint32_t {
        if (!IsLogSettingCall(call)) return sim::AreaAnswer(call);
        auto more = reinterpret_cast<va_list>(call.args.at(5));
        (void)va_arg(more, int);
        char* buffer = va_arg(more, char*);
        std::memcpy(buffer, value.c_str(), 1024);
        return 0;
    });
    StartAgain();
    EXPECT_TRUE(logfile::FilesIn(folder).empty());
    const std::vector<sim::Call> told = sim::CallsOf(52028);
    ASSERT_FALSE(told.empty());
    const std::string& text = told.back().texts.at(1);
    EXPECT_NE(text.find(value.substr(0, MAX_PATH - 1) + "\n"), std::string::npos) << "the value cut to the width";
    EXPECT_EQ(sim::CallOrder().back(), 52028u);
    ApproveSample();
    EXPECT_TRUE(logfile::FilesIn(folder).empty());
}

// Writes that fail on a file that opened (a full disk: the system's device
// that is always full, as Wine reaches it): the set-up's block fails, the user
// is told at its end, and the approvals are as with the log off.
TEST_F(LogTest, AFailedWriteChangesNothingElse) {
    const std::string full = "Z:\\dev\\full";
    HANDLE probe = CreateFileA(full.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no always-full device here";
    CloseHandle(probe);
    sim::EraseIniValue(kIni, kSection, kKey);
    sim::ClearCalls();
    ApproveSample();
    const Seen off = SeenByHost();

    LogTo(full);
    ASSERT_EQ(sim::CallOrder().back(), 52028u) << "the user is told at the set-up's end";
    EXPECT_NE(sim::Calls().back().texts.at(1).find(sim::Utf8ToMazovia("Nie mogę zapisać dziennika wtyczki")),
              std::string::npos);
    for (int round = 0; round < 2; ++round) {
        sim::ClearCalls();
        ApproveSample();
        EXPECT_EQ(SeenByHost(), off) << "round " << round;
    }
}

// A full file whose previous file cannot be replaced (here a folder stands in
// its place) takes no more: the log stays within its bound, and the user is
// told once, as for any file that cannot be written: not after the group
// dialog or the report, whose blocks fail first, but after the next
// approval's host entry 33197 and its own notices, as its last call.
TEST_F(LogTest, AFullFileThatCannotMoveTakesNoMore) {
    LogTo(LogFile());
    const std::string filler = NearlyFullLog();
    ASSERT_FALSE(filler.empty());
    ASSERT_TRUE(CreateDirectoryA((LogFile() + ".1").c_str(), nullptr));
    // Room for no block at all, not even the dialog's short one.
    std::string full = filler;
    {
        FILE* file = std::fopen(LogFile().c_str(), "ab");
        ASSERT_TRUE(file);
        const std::string more(150, 'x');
        std::fwrite(more.data(), 1, more.size(), file);
        std::fclose(file);
        full += more;
    }
    StoreSelection(Digits({3, 27}));
    sim::ClearCalls();
    sim::DialogScript cancel;
    cancel.result = 0x5002;
    sim::ScriptDialog(cancel);
    sim::RunCommand(31054);
    EXPECT_EQ(sim::CallsOf(52028).size(), 0u) << "no box after the dialog";
    sim::ClearCalls();
    ApproveSample();
    ASSERT_GE(sim::CallOrder().size(), 2u);
    EXPECT_EQ(sim::CallOrder().back(), 52028u) << "told as the approval's last call";
    EXPECT_EQ(sim::CallOrder()[sim::CallOrder().size() - 2], 33197u) << "right after 33197";
    ApproveSample();
    EXPECT_TRUE(logfile::Read(LogFile()) == full) << "the full file took a block";
    int told = 0;
    for (const sim::Call& call : sim::CallsOf(52028))
        told += call.texts.size() > 1 && call.texts[1].find(sim::Utf8ToMazovia("Nie mogę zapisać dziennika wtyczki")) !=
                                             std::string::npos;
    EXPECT_EQ(told, 1);
    RemoveDirectoryA((LogFile() + ".1").c_str());
}

// Past the limit the file moves to its name with ".1" and a new file starts
// with its own mark; the file never passes the limit.
TEST_F(LogTest, TheFileMovesToThePreviousOneAtTheLimit) {
    LogTo(LogFile());
    const std::string filler = NearlyFullLog();
    ASSERT_FALSE(filler.empty());
    ApproveSample();
    EXPECT_EQ(logfile::Read(LogFile() + ".1"), filler) << "the full file moved whole";
    const std::string fresh = logfile::Read(LogFile());
    EXPECT_EQ(fresh.compare(0, 3, logfile::kBom), 0);
    EXPECT_EQ(LogBlocks().blocks.size(), 1u);

    // Large blocks (300 ticked lines each): the two files stay within the
    // limit and hold whole blocks only.
    std::vector<int16_t> groups(300, 3);
    StoreSelection(Digits({3}));
    int moves = 0;
    int64_t last = logfile::SizeOf(LogFile());
    for (int round = 0; round < 70; ++round) {
        MakeDocument(groups);
        Approve();
        const int64_t size = logfile::SizeOf(LogFile());
        ASSERT_LE(size, logfile::kLimit) << "round " << round;
        ASSERT_LE(logfile::SizeOf(LogFile() + ".1"), logfile::kLimit) << "round " << round;
        moves += size < last;
        last = size;
    }
    EXPECT_GE(moves, 1);
    for (const std::string& name : {LogFile(), LogFile() + ".1"}) {
        const logfile::Parsed parsed = logfile::Parse(logfile::Read(name));
        EXPECT_TRUE(parsed.faults.empty()) << name << ": " << parsed.faults.at(0);
        EXPECT_FALSE(parsed.blocks.empty()) << name;
        for (const logfile::Block& block : parsed.blocks) {
            // The sample's block whole, or a large one whose end counts every fact.
            unsigned kept = 0, dropped = 0;
            const bool large = std::sscanf(block.end.c_str() + 17 + logfile::kStampLength,
                                           " (wierszy: %u, pominiętych: %u)", &kept, &dropped) == 2 &&
                               kept + dropped == 300u + 13u;
            EXPECT_TRUE(block.lines.size() == 17u || large) << name << ": " << block.end;
        }
        for (const logfile::Block& start : parsed.starts) EXPECT_EQ(start.lines.size(), 2u) << name;
    }
}

// A block holds at most what its buffer holds: lines that do not fit are
// left out whole and counted at its end.
TEST_F(LogTest, ABlockThatWouldOverflowDropsWholeLinesAndSaysHowMany) {
    LogTo(LogFile());
    StoreSelection(Digits({3}));
    MakeDocument(std::vector<int16_t>(2000, 3));
    Approve();
    const logfile::Parsed parsed = logfile::Parse(logfile::Read(LogFile()));
    ASSERT_EQ(parsed.blocks.size(), 1u);
    const logfile::Block& block = parsed.blocks[0];
    unsigned kept = 0, dropped = 0;
    ASSERT_EQ(std::sscanf(block.end.c_str() + 17 + logfile::kStampLength, " (wierszy: %u, pominiętych: %u)", &kept,
                          &dropped),
              2)
        << block.end;
    EXPECT_EQ(kept, block.lines.size());
    EXPECT_EQ(kept + dropped, 2000u + 13u) << "every fact is either in the block or counted";
    ASSERT_FALSE(block.lines.empty());
    EXPECT_EQ(block.lines.back(), "uzgodnienie pozycji: wykonane do końca") << "the facts after the ticked lines are kept";
    int ticked = 0;
    for (const std::string& line : block.lines) {
        if (line.rfind("pozycja ", 0) != 0) continue;
        ++ticked;
        EXPECT_EQ(line.rfind("pozycja " + std::to_string(ticked) + ", grupa 3 (zaznaczona), identyfikator ", 0), 0u)
            << "the lines from the first on, from 1: " << line;
        // Whole: it ends with the last carried field and its four bytes.
        EXPECT_TRUE(line.size() > 13 && line.compare(line.size() - 13, 5, " 140:") == 0 &&
                    line.find_first_not_of("0123456789ABCDEF", line.size() - 8) == std::string::npos)
            << "a cut line: " << line;
    }
    EXPECT_GT(ticked, 50);
    EXPECT_LE(logfile::SizeOf(LogFile()), 32 * 1024);
}

// Between two blocks the log is deleted, moved away, or replaced (by an empty
// file, by a file another program wrote): the next block goes to the file at
// the log's path, a new one starting with its own mark, and a file moved away
// keeps exactly what it held.
TEST_F(LogTest, ALogDeletedMovedOrReplacedBetweenBlocksGoesOnAtItsPath) {
    struct Case {
        const char* name;
        // Acts on the log after the first block; the text the path then holds.
        std::string (*act)(const std::string& log, const std::string& moved);
        bool movedAway;
    };
    const Case cases[] = {
        {"deleted", [](const std::string& log, const std::string&) {
             EXPECT_TRUE(DeleteFileA(log.c_str()));
             return std::string();
         }, false},
        {"moved to another name", [](const std::string& log, const std::string& moved) {
             EXPECT_TRUE(MoveFileA(log.c_str(), moved.c_str()));
             return std::string();
         }, true},
        {"moved away and an empty file put in its place", [](const std::string& log, const std::string& moved) {
             EXPECT_TRUE(MoveFileA(log.c_str(), moved.c_str()));
             FILE* file = std::fopen(log.c_str(), "wb");
             EXPECT_NE(file, nullptr);
             if (file) std::fclose(file);
             return std::string();
         }, true},
        {"replaced by a file of another program", [](const std::string& log, const std::string&) {
             const std::string text = "=== 2025-01-02 03:04:05.006 | zapis innego programu\r\ncoś\r\n"
                                      "=== koniec bloku 2025-01-02 03:04:05.007 (wierszy: 1)\r\n";
             FILE* file = std::fopen(log.c_str(), "wb");
             EXPECT_NE(file, nullptr);
             if (file) {
                 std::fwrite(text.data(), 1, text.size(), file);
                 std::fclose(file);
             }
             return text;
         }, false},
    };
    LogTo(LogFile());
    const std::string moved = folder + "\\przeniesiony.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(LogFile().c_str());
        DeleteFileA(moved.c_str());
        ApproveSample();
        const std::string first = logfile::Read(LogFile());
        ASSERT_EQ(LogBlocks().blocks.size(), 1u);
        const std::string before = c.act(LogFile(), moved);
        ApproveSample();

        const std::string text = logfile::Read(LogFile());
        ASSERT_GT(text.size(), before.size());
        EXPECT_EQ(text.compare(0, before.size(), before), 0) << "what the path held stays at the start";
        if (before.empty()) {
            EXPECT_EQ(text.compare(0, 3, logfile::kBom), 0) << "a new file starts with the mark";
        }
        const logfile::Parsed parsed = LogBlocks();
        ASSERT_EQ(parsed.blocks.size(), before.empty() ? 1u : 2u);
        EXPECT_EQ(parsed.blocks.back().pid, GetCurrentProcessId());
        EXPECT_EQ(logfile::EventOf(parsed.blocks.back()), "zatwierdzanie dokumentu");
        if (c.movedAway) {
            EXPECT_EQ(logfile::Read(moved), first) << "the file moved away takes no more";
        }
        EXPECT_FALSE(logfile::Exists(LogFile() + ".1"));
    }
}

// A folder put at the log's path between blocks is no log: it is neither
// written to nor moved away, the user is told once, and once the folder is
// gone the log starts again.
TEST_F(LogTest, AFolderAtTheLogsPathIsNeitherWrittenNorMoved) {
    LogTo(LogFile());
    ApproveSample();
    ASSERT_EQ(LogBlocks().blocks.size(), 1u);
    ASSERT_TRUE(DeleteFileA(LogFile().c_str()));
    ASSERT_TRUE(CreateDirectoryA(LogFile().c_str(), nullptr));
    const std::string inside = LogFile() + "\\plik.txt";
    FILE* file = std::fopen(inside.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    sim::ClearCalls();
    ApproveSample();
    ApproveSample();

    int told = 0;
    for (const sim::Call& call : sim::CallsOf(52028))
        told += call.texts.size() > 1 && call.texts[1].find(sim::Utf8ToMazovia("Nie mogę zapisać dziennika wtyczki")) !=
                                             std::string::npos;
    EXPECT_EQ(told, 1);
    EXPECT_NE(GetFileAttributesA(LogFile().c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << "the folder stays at its name";
    EXPECT_TRUE(logfile::Exists(inside));
    EXPECT_FALSE(logfile::Exists(LogFile() + ".1")) << "nothing moved to the previous file";

    ASSERT_TRUE(DeleteFileA(inside.c_str()));
    ASSERT_TRUE(RemoveDirectoryA(LogFile().c_str()));
    ApproveSample();
    EXPECT_EQ(LogBlocks().blocks.size(), 1u);
}

// Two host processes share one log. This one writes a block and stays idle;
// meanwhile the other one's first block finds the file full and moves it to
// the previous file. This one's next block, which would still fit the
// previous file, goes to the new file at the log's path, after the other's
// blocks, and the previous file keeps exactly what it held when it moved.
TEST_F(LogTest, AnotherProcessMovesTheFullFileWhileThisOneIsIdle) {
    LogTo(LogFile());
    ASSERT_TRUE(sim::FindCommand(31054));
    // This process's blocks: the group dialog closed with Cancel, a block of
    // one line, smaller than any block of the other process.
    const auto cancelDialog = [] {
        sim::DialogScript cancel;
        cancel.result = 0x5002;
        sim::ScriptDialog(cancel);
        sim::RunCommand(31054);
    };
    cancelDialog();
    ASSERT_EQ(LogBlocks().blocks.size(), 1u);
    const int64_t small = logfile::SizeOf(LogFile()) - 3;
    // A block of filler lines (as another process would write) leaves room
    // for one more such block and a little, too little for the other's.
    const int64_t room = logfile::kLimit - small - 20 - logfile::SizeOf(LogFile());
    const std::string header = "=== 2025-01-02 03:04:05.006 | wypełnienie | proces 0 | wypełnienie\r\n";
    const std::string line = "wiersz wcześniejszy\r\n";
    const auto endOf = [](int lines) {
        return "=== koniec bloku 2025-01-02 03:04:05.007 (wierszy: " + std::to_string(lines) + ")\r\n";
    };
    std::string filler;
    int lines = 0;
    while (static_cast<int64_t>(header.size() + filler.size() + line.size() + endOf(lines + 2).size()) + 3 < room) {
        filler += line;
        ++lines;
    }
    // One last line brings the block to the room exactly.
    ++lines;
    filler += std::string(static_cast<size_t>(room) - header.size() - filler.size() - endOf(lines).size() - 2, 'x');
    filler += "\r\n";
    const std::string end = endOf(lines);
    {
        FILE* file = std::fopen(LogFile().c_str(), "ab");
        ASSERT_NE(file, nullptr);
        const std::string block = header + filler + end;
        EXPECT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
        std::fclose(file);
    }
    const std::string full = logfile::Read(LogFile());
    ASSERT_EQ(static_cast<int64_t>(full.size()), logfile::kLimit - small - 20);

    const std::wstring writer = sim::Wide(sim::ProgramFolder() + "log_writer.exe");
    const std::string startName = "MinusGrupyLogIdle" + std::to_string(GetCurrentProcessId());
    HANDLE start = CreateEventA(nullptr, TRUE, TRUE, startName.c_str());
    ASSERT_NE(start, nullptr);
    std::wstring command = L"\"" + writer + L"\" \"" + sim::Wide(LogFile()) + L"\" 1 " + sim::Wide(startName);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    ASSERT_TRUE(CreateProcessW(writer.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &child))
        << "cannot start " << sim::Utf8(writer);
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    EXPECT_EQ(code, 0u) << "the writer failed";
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    CloseHandle(start);
    ASSERT_EQ(logfile::Read(LogFile() + ".1"), full) << "the other process moved the full file at its first block";

    cancelDialog();
    EXPECT_EQ(logfile::Read(LogFile() + ".1"), full) << "the previous file takes no more";
    const logfile::Parsed parsed = LogBlocks();
    ASSERT_GE(parsed.blocks.size(), 2u);
    for (size_t i = 0; i + 1 < parsed.blocks.size(); ++i)
        EXPECT_EQ(parsed.blocks[i].pid, child.dwProcessId) << parsed.blocks[i].header;
    EXPECT_EQ(parsed.blocks.back().pid, GetCurrentProcessId());
    EXPECT_EQ(logfile::EventOf(parsed.blocks.back()), "wybór grup");
}

// Several processes, each a host with the plug-in approving documents, log
// to one file at once, across a move to the previous file: every block is
// whole, none is lost, and each process's blocks are all there.
TEST(LogProcessesTest, SeveralProcessesWritingAtOnceLeaveWholeBlocks) {
    constexpr int kProcesses = 4;
    constexpr int kApprovals = 40;
    const std::string folder = logfile::NewFolder("minusgrupy-logproc");
    const std::string log = folder + "\\dziennik.txt";
    // Nearly full, so that the file moves while they write.
    std::string filler;
    while (filler.size() < static_cast<size_t>(logfile::kLimit) - 40 * 1024) filler += "wiersz wcześniejszy\r\n";
    {
        FILE* file = std::fopen(log.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(filler.data(), 1, filler.size(), file);
        std::fclose(file);
    }

    const std::wstring writer = sim::Wide(sim::ProgramFolder() + "log_writer.exe");
    const std::string startName = "MinusGrupyLogStart" + std::to_string(GetCurrentProcessId());
    HANDLE start = CreateEventA(nullptr, TRUE, FALSE, startName.c_str());
    ASSERT_NE(start, nullptr);
    HANDLE ready = CreateSemaphoreA(nullptr, 0, kProcesses, (startName + ".ready").c_str());
    ASSERT_NE(ready, nullptr);

    std::vector<PROCESS_INFORMATION> children;
    for (int p = 0; p < kProcesses; ++p) {
        std::wstring command =
            L"\"" + writer + L"\" \"" + sim::Wide(log) + L"\" " + std::to_wstring(kApprovals) + L" " + sim::Wide(startName);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child = {};
        ASSERT_TRUE(CreateProcessW(writer.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &child))
            << "cannot start " << sim::Utf8(writer);
        children.push_back(child);
    }
    // All of them at their start line, set up.
    for (int p = 0; p < kProcesses; ++p) ASSERT_EQ(WaitForSingleObject(ready, 60000), WAIT_OBJECT_0) << "writer " << p;
    CloseHandle(ready);
    SetEvent(start);
    std::set<unsigned long> pids;
    for (PROCESS_INFORMATION& child : children) {
        ASSERT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(child.hProcess, &code);
        EXPECT_EQ(code, 0u) << "a writer failed";
        pids.insert(child.dwProcessId);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    CloseHandle(start);

    const logfile::Parsed previous = logfile::Parse(logfile::Read(log + ".1"), true);
    const logfile::Parsed current = logfile::Parse(logfile::Read(log));
    for (const std::string& fault : previous.faults) ADD_FAILURE() << "previous file: " << fault;
    for (const std::string& fault : current.faults) ADD_FAILURE() << "current file: " << fault;
    EXPECT_EQ(previous.outside.size() * std::string("wiersz wcześniejszy\r\n").size(), filler.size())
        << "the filled file moved once, whole";
    EXPECT_FALSE(current.blocks.empty()) << "the file moved and a new one started";

    // In each file's order the blocks' end times never go back:
    // each end is stamped under the file's lock. Each approval's start entry
    // lies before its block.
    std::map<unsigned long, int> approvals, starts;
    for (const logfile::Parsed* parsed : {&previous, &current}) {
        std::string lastEnd;
        for (const logfile::Block& block : parsed->all) {
            EXPECT_TRUE(pids.count(block.pid)) << block.header;
            EXPECT_LE(lastEnd, block.ended) << "an end time earlier than the block before: " << block.end;
            lastEnd = block.ended;
            if (logfile::EventOf(block) == logfile::kStartEvent) {
                ++starts[block.pid];
                EXPECT_EQ(block.lines.size(), 2u) << block.header;
                continue;
            }
            if (logfile::EventOf(block) != "zatwierdzanie dokumentu") continue;
            ++approvals[block.pid];
            EXPECT_EQ(starts[block.pid], approvals[block.pid]) << "the start entry before the block";
            EXPECT_EQ(block.lines.size(), 18u) << block.header;
        }
    }
    EXPECT_EQ(approvals.size(), static_cast<size_t>(kProcesses));
    for (const auto& [pid, count] : approvals) EXPECT_EQ(count, kApprovals) << "process " << pid;
    for (const auto& [pid, count] : starts) EXPECT_EQ(count, kApprovals) << "process " << pid;
    logfile::RemoveFolder(folder);
}

}  // namespace
