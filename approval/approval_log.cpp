// The approval's facts as the log words them.
#include "approval/approval_log.h"

#include "diag/log.h"
#include "hostbind/host_records.h"
#include "layoutcheck/size_check.h"

void LogApprovalBegin() { LogBegin("zatwierdzanie dokumentu"); }

void LogDocumentLines(int32_t count) { LogLine("wierszy dokumentu: %d", static_cast<int>(count)); }

void LogTickedLine(int32_t position, const uint8_t* line, std::size_t lineBytes) {
    if (!LogRecording() || !line || lineBytes < LineRecord::kGroupNumber + 2) return;
    const int group = Field16<int16_t>(line, LineRecord::kGroupNumber);
    if (lineBytes < LineRecord::kSize)
        LogBulkLine("wiersz zaznaczonej grupy: pozycja %d, grupa %d", static_cast<int>(position), group);
    else
        LogBulkLine("wiersz zaznaczonej grupy: pozycja %d, grupa %d, identyfikacja %u %u %u",
                    static_cast<int>(position), group, unsigned{Field16<uint16_t>(line, LineRecord::kIdentity1)},
                    unsigned{Field16<uint16_t>(line, LineRecord::kIdentity2)},
                    unsigned{Field16<uint16_t>(line, LineRecord::kIdentity3)});
}

void LogHostApproval(int32_t result) { LogLine("zatwierdzenie przez program: wynik %ld", static_cast<long>(result)); }

void LogReconciliation(int32_t ranToEnd) {
    LogLine(ranToEnd ? "uzgodnienie wierszy: wykonane do końca" : "uzgodnienie wierszy: przerwane");
}

void LogWarehouseSwitched(int32_t position, int16_t ownMode, bool written) {
    LogLine(written ? "magazyn na pozycji %d: własny tryb %d, ustawiono 2"
                    : "magazyn na pozycji %d: własny tryb %d, nie udało się zapisać 2",
            static_cast<int>(position), ownMode);
}

void LogWarehouseGivenBack(int32_t position, int16_t ownMode, bool written) {
    LogLine(written ? "magazyn na pozycji %d: oddano własny tryb %d"
                    : "magazyn na pozycji %d: nie udało się oddać własnego trybu %d",
            static_cast<int>(position), ownMode);
}

void LogJournalStored(int32_t warehouses) {
    LogLine("zapis trybów magazynów przechowany (magazynów: %d)", static_cast<int>(warehouses));
}

void LogJournalCleared() { LogLine("zapis trybów magazynów usunięty"); }

void LogRecovery(int32_t restored) {
    if (restored < 0)
        LogLine("przywracanie po przerwanym zatwierdzaniu: nie otwarto pliku magazynów");
    else
        LogLine("przywracanie po przerwanym zatwierdzaniu: oddano trybów: %d", static_cast<int>(restored));
}

void LogLockWaited(uint32_t milliseconds) {
    LogLine("oczekiwanie na zatwierdzanie na innym stanowisku: %lu ms", static_cast<unsigned long>(milliseconds));
}

void LogHookInstalled(bool installed) {
    LogLine(installed ? "przejęcie obsługi tabeli Tspr_dok: tak" : "przejęcie obsługi tabeli Tspr_dok: nie");
    if (!installed) LogSizeMismatches();
}
