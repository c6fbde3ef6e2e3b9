// Warehouse negative-stock override around the host's approval: the override
// pass saves every taking-part warehouse's mode and stores mode 2, the restore
// pass stores the saved modes back, and the recovery pass gives journaled modes
// back after an approval that never reached its restore.
#include <cstring>

#include "approval/approval.h"
#include "approval/host_records.h"
#include "common/mazovia.h"
#include "hostbind/host_entries.h"

namespace {

constexpr uint32_t kWarehouseFile = 3;
constexpr int kFileNameBufferSize = 260;
constexpr uint32_t kErrorFlags = 1;

inline constexpr auto kErrorTitle = "Błąd"_mz;
inline constexpr auto kOpenFailed =
    "Błąd w _fopensw_check-zmienWszystkieMagazynyNaMinusy!\nOperacja niekompletna!"_mz;
inline constexpr auto kRestoreIncomplete =
    "Błąd odczytu lub zapisu magazynu-zmienWszystkieMagazynyNaMinusy!\nOperacja niekompletna!"_mz;

// The mode each warehouse at positions 0 to 99 had before the last override pass.
int16_t SavedWarehouseModes[kSavedModeCount] = {};
// Which entries of SavedWarehouseModes the current approval's override pass
// saved. The override clears them before it opens the file and the restore
// forgets them when it ends, so a restore writes only modes saved by the
// override of the same approval: none after a failed open, none from a failed
// read on, none for a record that the override left out.
bool SavedByOverride[kSavedModeCount] = {};

int16_t ModeOf(const uint8_t* record) { return Field16<int16_t>(record, WarehouseRecord::kNegativeStockMode); }

void SetMode(uint8_t* record, int16_t mode) { SetField16(record, WarehouseRecord::kNegativeStockMode, mode); }

// Positions whose mode the last restore or recovery pass wrote back successfully.
bool WrittenBack[kSavedModeCount] = {};
// Positions the last restore or recovery pass is done with: written back, or,
// for the recovery, found changed since or no longer taking part. A position
// that the pass never read, or whose write failed, is not.
bool Settled[kSavedModeCount] = {};
// Whether the last pass opened the file.
bool LastPassOpened = false;

void ForgetSavedModes() {
    for (bool& saved : SavedByOverride) saved = false;
}

enum class Pass { Override, Restore, Recover };

bool SavedModeNotWrittenBack() {
    for (int i = 0; i < kSavedModeCount; ++i)
        if (SavedByOverride[i] && !WrittenBack[i]) return true;
    return false;
}

// One sequential walk over the warehouse file. Returns the number of modes
// written back (restore, recovery), or -1 when the file could not be opened.
int32_t WalkWarehouses(Pass pass) {
    const bool override = pass == Pass::Override;
    if (override) ForgetSavedModes();
    for (bool& written : WrittenBack) written = false;
    for (bool& settled : Settled) settled = false;
    LastPassOpened = false;

    HostTableDescriptor* file = nullptr;
    char fileName[kFileNameBufferSize] = {};
    int32_t recordCount = 0;

    HOST(51425)(kWarehouseFile, &file, fileName, 0);
    HOST(52465)(file, 255);
    int32_t handle = HOST(50516)(kWarehouseFile, fileName, file, &recordCount);
    if (handle == 0) {
        // The recovery's caller tells the user in its own words.
        if (pass != Pass::Recover) HOST(52028)(kErrorTitle.c_str(), kOpenFailed.c_str(), kErrorFlags);
        if (!override) ForgetSavedModes();
        return -1;
    }
    LastPassOpened = true;
    // The pass works on the buffer the descriptor names now. A host that gave
    // no descriptor or no record buffer has no record to work on; the file is
    // closed all the same.
    uint8_t* const record = file ? file->currentRecord : nullptr;
    if (override)
        for (int16_t& mode : SavedWarehouseModes) mode = 0;

    HOST(52228)(812);
    int32_t status = 1;
    int32_t writtenBack = 0;
    for (int32_t i = 0; record && i < recordCount; ++i) {
        HOST(52232)(i, recordCount);
        HOST(52235)(0);
        status = HOST(52286)(0, i, file, 0, handle);
        if (status == 0) break;
        // Positions past the saved modes keep their own mode in both passes.
        if (i >= kSavedModeCount) continue;
        if (pass == Pass::Recover) Settled[i] = true;
        if (record[WarehouseRecord::kTakesPart] == 0) continue;
        if (override) {
            SavedWarehouseModes[i] = ModeOf(record);
            SavedByOverride[i] = true;
            SetMode(record, WarehouseRecord::kNegativeStockAllowed);
        } else {
            if (!SavedByOverride[i]) continue;
            // A record someone has changed since the interrupted approval
            // is theirs now: only a record still at mode 2 gets its mode back.
            if (pass == Pass::Recover && ModeOf(record) != WarehouseRecord::kNegativeStockAllowed) continue;
            // Nothing to give back to a warehouse whose own mode is 2.
            if (pass == Pass::Recover && SavedWarehouseModes[i] == WarehouseRecord::kNegativeStockAllowed) continue;
            SetMode(record, SavedWarehouseModes[i]);
        }
        status = HOST(52287)(0, i, file, 0, handle);
        if (!override) {
            WrittenBack[i] = status != 0;
            Settled[i] = status != 0;
            if (status != 0) ++writtenBack;
        }
    }
    HOST(52230)();
    HOST(52302)(status, 0, &handle, 0);

    // A restore that opened the file but could not read or write back every
    // saved mode leaves those warehouses at mode 2: the user is told, as for a
    // file that cannot be opened.
    if (pass == Pass::Restore && SavedModeNotWrittenBack())
        HOST(52028)(kErrorTitle.c_str(), kRestoreIncomplete.c_str(), kErrorFlags);
    if (!override) ForgetSavedModes();
    return writtenBack;
}

}  // namespace

int32_t __stdcall zmienWszystkieMagazynyNaMinusy(int32_t direction) {
    WalkWarehouses(direction < 0 ? Pass::Override : Pass::Restore);
    return 0;
}

bool WarehousePassOpenedFile() { return LastPassOpened; }

bool WarehouseModeSaved(int position, int16_t* mode) {
    if (position < 0 || position >= kSavedModeCount || !SavedByOverride[position]) return false;
    *mode = SavedWarehouseModes[position];
    return true;
}

void ReplaceSavedWarehouseMode(int position, int16_t mode) {
    if (position >= 0 && position < kSavedModeCount && SavedByOverride[position])
        SavedWarehouseModes[position] = mode;
}

bool WarehouseModeSettled(int position) {
    return position >= 0 && position < kSavedModeCount && Settled[position];
}

int32_t RecoverWarehouseModes(const bool* saved, const int16_t* modes) {
    for (int i = 0; i < kSavedModeCount; ++i) {
        SavedByOverride[i] = saved[i];
        SavedWarehouseModes[i] = saved[i] ? modes[i] : 0;
    }
    return WalkWarehouses(Pass::Recover);
}
