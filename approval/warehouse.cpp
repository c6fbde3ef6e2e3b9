// Warehouse negative-stock override around the host's approval: the override
// pass saves every taking-part warehouse's mode and stores mode 2; the restore
// pass gives this approval's saved modes back, and the recovery pass gives
// back what an approval that never reached its restore left. Both give-backs
// find each record by what the journal knows of it, wherever it stands now.
// The saved modes themselves belong to the journal (journal.cpp).
#include "approval/warehouse.h"

#include "approval/approval_log.h"
#include "approval/journal.h"
#include "approval/journal_words.h"
#include "approval/notices.h"
#include "approval/record_fingerprint.h"
#include "common/mazovia.h"
#include "hostbind/host_entries.h"
#include "hostbind/host_records.h"

namespace {

constexpr int kFileNameBufferSize = 260;

inline constexpr auto kErrorTitle = "Błąd"_mz;
inline constexpr auto kOpenFailed =
    "Błąd w _fopensw_check-zmienWszystkieMagazynyNaMinusy!\nOperacja niekompletna!"_mz;
inline constexpr auto kRestoreIncomplete =
    "Błąd odczytu lub zapisu magazynu-zmienWszystkieMagazynyNaMinusy!\nOperacja niekompletna!"_mz;

void SetMode(uint8_t* record, int16_t mode) { SetField16(record, WarehouseRecord::kNegativeStockMode, mode); }

enum class Pass { Override, Restore, Recover };

// What the last override pass could not do.
NoOverride OverrideShortfall = NoOverride::None;

// One sequential walk over the warehouse file. Returns the number of modes
// written back (restore, recovery), or -1 when the file could not be opened.
int32_t WalkWarehouses(Pass pass) {
    HostTableDescriptor* file = nullptr;
    char fileName[kFileNameBufferSize] = {};
    int32_t recordCount = 0;
    const bool recovery = pass == Pass::Recover;
    if (pass != Pass::Override) GiveBackBegins(recovery);

    HOST(51425)(kWarehouseFile, &file, fileName, 0);
    HOST(52465)(file, 255);
    int32_t handle = HOST(50516)(kWarehouseFile, fileName, file, &recordCount);
    if (pass == Pass::Override) OverrideShortfall = NoOverride::None;
    if (handle == 0) {
        // The contract's box comes once the lock is given back (notices.h),
        // before what the journal adds to it; the recovery is told in the
        // journal's words alone.
        if (!recovery) DeferMessage(kErrorTitle.c_str(), kOpenFailed.c_str());
        if (pass == Pass::Override) OverrideShortfall = NoOverride::WarehouseFileNotOpened;
        if (pass != Pass::Override) TellGiveBack(GiveBackEnded(false, 0));
        return -1;
    }
    // The pass works on the buffer the descriptor names now. A host that gave
    // no descriptor or no record buffer has no record to work on; the file is
    // closed all the same.
    uint8_t* const record = file ? file->currentRecord : nullptr;
    const int32_t recordSize = file ? file->recordSize : 0;

    HOST(52228)(812);
    int32_t status = 1;
    int32_t writtenBack = 0;
    int32_t walked = 0;
    bool writeFailed = false;
    bool switchFailed = false;  // a record's mode 2 that was not stored
    for (int32_t i = 0; record && i < recordCount; ++i) {
        HOST(52232)(i, recordCount);
        HOST(52235)(0);
        status = HOST(52286)(0, i, file, 0, handle);
        if (status == 0) break;
        walked = i + 1;
        int16_t mode = 0;
        bool switched = false;
        int entry = -1;  // the journal's entry of the mode given back
        if (pass != Pass::Override) {
            const bool atTwo = record[WarehouseRecord::kTakesPart] != 0 &&
                               Field16<int16_t>(record, WarehouseRecord::kNegativeStockMode) ==
                                   WarehouseRecord::kNegativeStockAllowed;
            if (!ModeToGiveBack(i, atTwo, RecordFingerprint(record, recordSize), &mode, &entry)) continue;
            SetMode(record, mode);
        } else if (i >= kSavedModeCount || record[WarehouseRecord::kTakesPart] == 0) {
            // Positions past the saved modes keep their own mode.
            continue;
        } else {
            // Mode 2 only once the journal holds the own mode; otherwise the
            // record is written back as it was read.
            mode = Field16<int16_t>(record, WarehouseRecord::kNegativeStockMode);
            const ModeSaved saved = SaveWarehouseMode(i, mode, RecordFingerprint(record, recordSize));
            if (saved == ModeSaved::NotWritten) TellJournalNotWritten();
            switched = saved == ModeSaved::Saved;
            if (switched) SetMode(record, WarehouseRecord::kNegativeStockAllowed);
        }
        status = HOST(52287)(0, i, file, 0, handle);
        if (pass != Pass::Override) {
            LogWarehouseGivenBack(i, mode, status != 0);
            ModeGivenBack(entry, i, status != 0);
            if (status != 0) ++writtenBack;
            writeFailed = writeFailed || status == 0;
        } else if (switched) {
            LogWarehouseSwitched(i, mode, status != 0);
            switchFailed = switchFailed || status == 0;
        }
    }
    HOST(52230)();
    HOST(52302)(status, 0, &handle, 0);
    // A walk that ended early at a failed read saw only the records before it.
    const bool whole = walked == recordCount;
    if (pass == Pass::Override) OverrideEnded();
    if (pass == Pass::Override && (!whole || switchFailed)) OverrideShortfall = NoOverride::OverrideIncomplete;

    // A restore that opened the file but could not read or write back every
    // saved mode leaves those warehouses at mode 2: the user is told, as for a
    // file that cannot be opened, before the journal names them. (Records that
    // went away during the approval are named by the journal.)
    if (pass == Pass::Restore && (!whole || writeFailed) && ModesLeftToGiveBack())
        DeferMessage(kErrorTitle.c_str(), kRestoreIncomplete.c_str());
    if (pass != Pass::Override) {
        const GiveBackOutcome& outcome = GiveBackEnded(whole, whole ? recordCount : walked);
        if (outcome.recovered) LogRecovery(outcome.restored);
        TellGiveBack(outcome);
    }
    return writtenBack;
}

}  // namespace

int32_t __stdcall zmienWszystkieMagazynyNaMinusy(int32_t direction) {
    WalkWarehouses(direction < 0 ? Pass::Override : Pass::Restore);
    return 0;
}

int32_t RecoverWarehouseModes() { return WalkWarehouses(Pass::Recover); }

NoOverride OverrideOutcome() { return OverrideShortfall; }
