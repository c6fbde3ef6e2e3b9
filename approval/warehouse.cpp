// Warehouse negative-stock override around the host's approval: the override
// pass saves every taking-part warehouse's mode and stores mode 2, the restore
// pass stores the saved modes back.
#include <cstring>

#include "approval/approval.h"
#include "approval/host_records.h"
#include "common/mazovia.h"
#include "hostbind/host_entries.h"

namespace {

constexpr uint32_t kWarehouseFile = 3;
constexpr int kSavedModeCount = 100;
constexpr int kFileNameBufferSize = 260;
constexpr uint32_t kErrorFlags = 1;

inline constexpr auto kErrorTitle = "Błąd"_mz;
inline constexpr auto kOpenFailed =
    "Błąd w _fopensw_check-zmienWszystkieMagazynyNaMinusy!\nOperacja niekompletna!"_mz;

// The mode each warehouse at positions 0 to 99 had before the last override pass.
int16_t SavedWarehouseModes[kSavedModeCount] = {};
// Which entries of SavedWarehouseModes the current approval's override pass
// saved. The override clears them before it opens the file and the restore
// forgets them when it ends, so a restore writes only modes saved by the
// override of the same approval: none after a failed open, none from a failed
// read on, none for a record that the override left out.
bool SavedByOverride[kSavedModeCount] = {};

int16_t ModeOf(const uint8_t* record) {
    int16_t mode;
    std::memcpy(&mode, record + WarehouseRecord::kNegativeStockMode, sizeof mode);
    return mode;
}

void SetMode(uint8_t* record, int16_t mode) {
    std::memcpy(record + WarehouseRecord::kNegativeStockMode, &mode, sizeof mode);
}

void ForgetSavedModes() {
    for (bool& saved : SavedByOverride) saved = false;
}

}  // namespace

int32_t __stdcall zmienWszystkieMagazynyNaMinusy(int32_t direction) {
    const bool override = direction < 0;
    if (override) ForgetSavedModes();

    HostTableDescriptor* file = nullptr;
    char fileName[kFileNameBufferSize] = {};
    int32_t recordCount = 0;

    HOST(51425)(kWarehouseFile, &file, fileName, 0);
    HOST(52465)(file, 255);
    int32_t handle = HOST(50516)(kWarehouseFile, fileName, file, &recordCount);
    if (handle == 0) {
        HOST(52028)(kErrorTitle.c_str(), kOpenFailed.c_str(), kErrorFlags);
        if (!override) ForgetSavedModes();
        return 0;
    }
    // The pass works on the buffer the descriptor names now. A host that gave
    // no descriptor or no record buffer has no record to work on; the file is
    // closed all the same.
    uint8_t* const record = file ? file->currentRecord : nullptr;
    if (override)
        for (int16_t& mode : SavedWarehouseModes) mode = 0;

    HOST(52228)(812);
    int32_t status = 1;
    for (int32_t i = 0; record && i < recordCount; ++i) {
        HOST(52232)(i, recordCount);
        HOST(52235)(0);
        status = HOST(52286)(0, i, file, 0, handle);
        if (status == 0) break;
        if (record[WarehouseRecord::kTakesPart] == 0) continue;
        // Positions past the saved modes keep their own mode in both passes.
        if (i >= kSavedModeCount) continue;
        if (override) {
            SavedWarehouseModes[i] = ModeOf(record);
            SavedByOverride[i] = true;
            SetMode(record, WarehouseRecord::kNegativeStockAllowed);
        } else {
            if (!SavedByOverride[i]) continue;
            SetMode(record, SavedWarehouseModes[i]);
        }
        status = HOST(52287)(0, i, file, 0, handle);
    }
    HOST(52230)();
    HOST(52302)(status, 0, &handle, 0);

    if (!override) ForgetSavedModes();
    return 0;
}
