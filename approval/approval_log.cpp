// The approval's facts as the log words them.
#include "approval/approval_log.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "approval/journal.h"
#include "approval/data_set.h"
#include "approval/lock_file.h"
#include "approval/lock_place.h"
#include "diag/log.h"
#include "groups/flags.h"
#include "hostbind/host_records.h"

namespace {

// The carried fields' bytes, in the order of LineRecord::kCarried.
constexpr std::size_t CarriedBytes() {
    // Evaluated at compile time, because the result sizes the arrays below. Widths of 4, 2 and 8,
    // for instance, would give 14. A field added to kCarried widens those arrays without further
    // edits.
    std::size_t total = 0;
    for (const LineRecord::CarriedField& field : LineRecord::kCarried) total += field.width;
    return total;
}
constexpr std::size_t kCarriedBytes = CarriedBytes();

// A document line as the host approved it. Lines past the table's room would
// not fit the block anyway (each takes over 100 bytes of its bulk room).
struct NotedLine {
    int32_t index;
    int16_t group;
    bool ticked;
    // When false, identity and carried are not filled in and may still hold bytes from an earlier
    // use of the slot, so test this before reading either.
    bool whole;  // the record holds the identity and carried fields
    uint16_t identity[3];
    // Packed back to back with no gaps or offsets; only walking kCarried in the same order tells
    // which bytes belong to which field.
    uint8_t carried[kCarriedBytes];
};
constexpr int kNotedRoom = 400;
NotedLine Noted[kNotedRoom];
int NotedCount = 0;
int NotedLeftOut = 0;  // lines past the table's room

// The caller must have checked that the line holds LineRecord::kSize bytes; out needs room for
// kCarriedBytes.
void TakeCarried(const uint8_t* line, uint8_t* out) {
    for (const LineRecord::CarriedField& field : LineRecord::kCarried) {
        std::memcpy(out, line + field.offset, field.width);
        out += field.width;
    }
}

// An 8-byte field as the number it reads as: a little-endian double, as a
// program keeps quantities and amounts ("-15", "2,5"). Ten significant digits
// that give it back exactly are shown as they are; a value of a size such
// fields hold that they only round (the result of a calculation, "≈39,48")
// is marked so; other bytes are left as bytes alone.
void PutAsNumber(const uint8_t* bytes) {
    double value = 0;
    std::memcpy(&value, bytes, sizeof value);
    if (!std::isfinite(value)) return;
    if (value == 0) value = 0;  // -0 reads as 0
    char text[40];
    const int n = std::snprintf(text, sizeof text, "%.10g", value);
    if (n <= 0 || n >= static_cast<int>(sizeof text)) return;
    // Read back in the same locale as it was written, whatever the host set.
    const bool exact = std::strtod(text, nullptr) == value;
    const double size = std::fabs(value);
    if (!exact && (size < 1e-6 || size >= 1e12)) return;
    for (char& c : text)
        if (c == '.') c = ',';
    LogPut(exact ? " (%s)" : " (≈%s)", text);
}

// "200:0A000000 307:... 459:0000000000002EC0 (-15) ..." : each field's offset
// and its bytes as they lie; an 8-byte field also as the number it reads as.
void PutCarried(const uint8_t* bytes) {
    for (const LineRecord::CarriedField& field : LineRecord::kCarried) {
        LogPut(" %u:", static_cast<unsigned>(field.offset));
        for (std::size_t k = 0; k < field.width; ++k) LogPut("%02X", unsigned{bytes[k]});
        if (field.width == sizeof(double)) PutAsNumber(bytes);
        bytes += field.width;
    }
}

// Asks the predicate about each group from 0 to kGroupCount - 1, so the list comes out ascending.
// Groups 3 and 7 give "label: 3, 7".
void PutGroupList(const char* label, bool (*ticked)(int)) {
    LogOpenLine();
    LogPut("%s:", label);
    bool any = false;
    for (int g = 0; g < kGroupCount; ++g) {
        if (!ticked(g)) continue;
        LogPut(any ? ", %d" : " %d", g);
        any = true;
    }
    // An empty selection is stated in words, so that it can't be mistaken for a line cut short.
    if (!any) LogPut(" żadna");
    LogCloseLine();
}

// Any non-zero flag selects, as in the reconciliation.
bool InForce(int g) { return GroupMinusFlags[g] != 0; }

}  // namespace

void LogApprovalStart(int32_t lineCount) {
    LogBegin("zatwierdzanie dokumentu – początek");
    LogLine("pozycji dokumentu: %d", static_cast<int>(lineCount));
    // The reconciliation adds the stored selection to the flags in memory
    // (a load never clears one), so these are the groups in force at least.
    bool any = false;
    for (int g = 0; g < kGroupCount && !any; ++g) any = InForce(g);
    if (any)
        PutGroupList("grupy zaznaczone w pamięci (uzgodnienie pozycji doda do nich zapisane w Grupy_minus)",
                     &InForce);
    else
        LogLine("grupy zaznaczone: w pamięci jeszcze żadna; uzgodnienie pozycji odczyta je z Grupy_minus");
    // The approval's own block follows within the approval.
    LogEndKeepingFile();
}

void LogApprovalBegin() {
    LogBegin("zatwierdzanie dokumentu");
    NotedCount = 0;
    NotedLeftOut = 0;
}

void LogApprovalAbandoned(Abandoned why) {
    switch (why) {
        case Abandoned::ThreadEnded:
            LogLine("zatwierdzanie przerwane: jego wątek zakończył się w obsłudze programu");
            break;
        case Abandoned::LeftWithoutUnwind:
            LogLine("zatwierdzanie przerwane: program wyszedł z jego obsługi bez powrotu do wtyczki");
            break;
        case Abandoned::RestoreFaulted:
            LogLine("zatwierdzanie przerwane: przywracanie trybów po błędzie programu przerwał drugi błąd");
            break;
    }
    LogEnd();
}

void LogInnerApproval(int32_t lineCount) {
    LogLine("zatwierdzanie dokumentu w trakcie tego zatwierdzania, pozycji dokumentu: %d", static_cast<int>(lineCount));
}

void LogDocumentLines(int32_t count) { LogLine("pozycji dokumentu: %d", static_cast<int>(count)); }

void LogGroupsInForce() {
    if (LogRecording()) PutGroupList("grupy zaznaczone do zatwierdzania na minus", &InForce);
}

void LogApprovedLine(int32_t index, const uint8_t* line, std::size_t lineBytes, bool ticked) {
    if (!LogRecording() || !line || lineBytes < LineRecord::kGroupNumber + 2) return;
    if (NotedCount >= kNotedRoom) {
        ++NotedLeftOut;
        return;
    }
    NotedLine& t = Noted[NotedCount++];
    t.index = index;
    t.group = Field16<int16_t>(line, LineRecord::kGroupNumber);
    t.ticked = ticked;
    t.whole = lineBytes >= LineRecord::kSize;
    if (!t.whole) return;
    t.identity[0] = Field16<uint16_t>(line, LineRecord::kIdentity1);
    t.identity[1] = Field16<uint16_t>(line, LineRecord::kIdentity2);
    t.identity[2] = Field16<uint16_t>(line, LineRecord::kIdentity3);
    TakeCarried(line, t.carried);
}

int32_t LogApprovedMark() { return NotedCount; }

void LogApprovedLinesAfter(int32_t mark, uint8_t* const* lines, int32_t count, std::size_t lineBytes) {
    if (!LogRecording()) return;
    if (mark < 0 || mark > NotedCount) mark = 0;
    for (int i = mark; i < NotedCount; ++i) {
        const NotedLine& t = Noted[i];
        LogOpenBulkLine();
        LogPut("pozycja %d, grupa %d (%s)", static_cast<int>(t.index) + 1, int{t.group},
               t.ticked ? "zaznaczona" : "niezaznaczona");
        if (t.whole) {
            LogPut(", identyfikator %u %u %u", unsigned{t.identity[0]}, unsigned{t.identity[1]},
                   unsigned{t.identity[2]});
            const uint8_t* after = lines && t.index < count ? lines[t.index] : nullptr;
            uint8_t now[kCarriedBytes];
            if (after && lineBytes >= LineRecord::kSize) TakeCarried(after, now);
            if (!after || lineBytes < LineRecord::kSize) {
                LogPut("; pola przenoszone po zatwierdzeniu:");
                PutCarried(t.carried);
                LogPut("; po uzgodnieniu pozycji już nie ma");
            } else if (std::memcmp(now, t.carried, kCarriedBytes) == 0) {
                LogPut("; pola przenoszone (bez zmian w uzgodnieniu):");
                PutCarried(t.carried);
            } else {
                LogPut("; pola przenoszone po zatwierdzeniu:");
                PutCarried(t.carried);
                LogPut("; po uzgodnieniu:");
                PutCarried(now);
            }
        }
        LogCloseLine();
    }
    LogCountLeftOut(NotedLeftOut);
    NotedCount = mark;
    NotedLeftOut = 0;
}

void LogHostApproval(int32_t result) {
    LogLine("zatwierdzenie przez program: jego obsługa zwróciła %ld (wtyczka przekazuje tę wartość programowi "
            "bez zmian i jej nie ocenia)",
            static_cast<long>(result));
}

void LogReconciliation(int32_t ranToEnd) {
    LogLine(ranToEnd ? "uzgodnienie pozycji: wykonane do końca" : "uzgodnienie pozycji: przerwane");
}

void LogWarehouseSwitched(int32_t position, int16_t ownMode, bool written) {
    // A warehouse already at mode 2 is written back as it was read.
    const bool alreadyTwo = ownMode == WarehouseRecord::kNegativeStockAllowed;
    if (alreadyTwo)
        LogLine(written ? "rekord %d w pliku magazynów: własny tryb 2, zapisano go bez zmiany"
                        : "rekord %d w pliku magazynów: własny tryb 2, nie udało się zapisać rekordu",
                static_cast<int>(position) + 1);
    else
        LogLine(written ? "rekord %d w pliku magazynów: własny tryb %d, zapisano tryb 2"
                        : "rekord %d w pliku magazynów: własny tryb %d, nie udało się zapisać trybu 2",
                static_cast<int>(position) + 1, ownMode);
}

void LogWarehouseGivenBack(int32_t position, int16_t ownMode, bool written) {
    LogLine(written ? "rekord %d w pliku magazynów: przywrócono tryb %d"
                    : "rekord %d w pliku magazynów: nie udało się przywrócić trybu %d",
            static_cast<int>(position) + 1, ownMode);
}

void LogJournalStored(int32_t warehouses) {
    LogLine("zapisano tryby magazynów w pliku blokady (magazynów: %d)", static_cast<int>(warehouses));
}

void LogJournalCleared() { LogLine("w pliku blokady wszystkie tryby oznaczono jako przywrócone"); }

void LogJournalLeftBy() {
    if (!LogRecording()) return;
    // The holder's line as the lock file held it: the text of another
    // process, perhaps damaged, so control bytes (a line break would end the
    // log's line) are shown as "?".
    char who[kHolderLength + 1] = {};
    const char* left = JournalLeftBy();
    int n = 0;
    // The bound leaves the last byte of who for the terminator, and a null pointer gives an empty
    // text. The cast to unsigned char matters: where char is signed, bytes of 0x80 and above, such
    // as those of UTF-8 letters, would compare below 0x20 and turn into "?".
    for (; left && left[n] && n < static_cast<int>(kHolderLength); ++n)
        who[n] = static_cast<unsigned char>(left[n]) < 0x20 || left[n] == 0x7F ? '?' : left[n];
    who[n] = '\0';
    LogLine("przerwane zatwierdzanie zostawił: %s", who[0] ? who : "nie wiadomo");
}

void LogRecovery(int32_t restored) {
    if (restored < 0)
        LogLine("przywracanie po przerwanym zatwierdzaniu: nie otwarto pliku magazynów");
    else if (restored == 0)
        LogLine("przywracanie po przerwanym zatwierdzaniu: żadnemu magazynowi nie przywrócono trybu");
    else if (restored == 1)
        LogLine("przywracanie po przerwanym zatwierdzaniu: przywrócono tryb 1 magazynu");
    else
        LogLine("przywracanie po przerwanym zatwierdzaniu: przywrócono tryby %d magazynów", static_cast<int>(restored));
}

// keptShut: for some of the wait another program kept the lock file open without sharing.
void LogLockWaited(uint32_t milliseconds, bool keptShut) {
    LogLine(keptShut ? "oczekiwanie na plik blokady otwarty na wyłączność przez inny program albo na zatwierdzanie "
                       "na innym stanowisku: %lu ms"
                     : "oczekiwanie na zatwierdzanie na innym stanowisku: %lu ms",
            static_cast<unsigned long>(milliseconds));
}

// The warehouse file as the host named it, and in which code page its name
// named an existing file, or how each of the two read it.
void LogDataFile() {
    LogOpenLine();
    LogPut("plik magazynów: ");
    const DataNameReading reading = DataFileNameReading();
    if (reading == DataNameReading::None) {
        LogPut("program nie podał nazwy");
    } else if (reading == DataNameReading::NoFile) {
        const wchar_t* ansi = DataFileNameRead(DataNameReading::Ansi);
        const wchar_t* inMazovia = DataFileNameRead(DataNameReading::Mazovia);
        LogPut("nazwa podana przez program nie wskazuje istniejącego pliku");
        if (std::wcscmp(ansi, inMazovia) == 0) {
            LogPut(": ");
            LogPutWide(ansi);
        } else {
            LogPut(" ani w stronie kodowej Windows (");
            LogPutWide(ansi[0] ? ansi : L"nieczytelna");
            LogPut("), ani w stronie kodowej Mazovia (");
            LogPutWide(inMazovia[0] ? inMazovia : L"nieczytelna");
            LogPut(")");
        }
    } else {
        LogPutWide(DataFilePath());
        LogPut(reading == DataNameReading::Ansi ? " (nazwa w stronie kodowej Windows)"
                                                : " (nazwa w stronie kodowej Mazovia)");
    }
    LogCloseLine();
}

void LogLockSettings() {
    if (!LogRecording()) return;
    LogDataFile();
    LogOpenLine();
    LogPut("plik blokady: ");
    const wchar_t* path = LockFilePath();
    if (path[0]) {
        LogPutWide(path);
        if (LockBesideTheData()) LogPut(" (w folderze danych)");
        if (LockBesideThePlugin()) LogPut(" (obok wtyczki, bo nie ma pliku magazynów)");
    } else {
        LogPutHostText(LockPathShown());
        LogPut(" (ścieżka nie do użycia)");
    }
    LogCloseLine();
    LogLine("przypomnienie o zatwierdzaniu na innym stanowisku: co %lu s (Blokada_czekaj)",
            static_cast<unsigned long>(LockReminderSeconds()));
}
