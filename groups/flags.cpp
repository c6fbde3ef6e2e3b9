// The selected commodity groups and their stored form under Grupy_minus.
#include "groups/flags.h"

#include <cstring>

#include "hostbind/host_entries.h"
#include "hostbind/settings.h"

extern "C" {
int16_t GroupMinusFlags[kGroupCount] = {};
}

namespace {
inline constexpr char kGroupsKey[] = "Grupy_minus";
static_assert(kGroupCount < kSettingTextSize);

// Adds the stored selection to the flags; a stored digit 0 clears nothing.
// The buffer starts zeroed and the walk stops at the end of the stored text,
// so a missing key, a failed read or a short value never selects from bytes
// the host did not write.
void LoadGroupFlags() {
    char buffer[kSettingTextSize];
    if (!ReadSettingText(kGroupsKey, kGroupCount, buffer)) return;
    for (int i = 0; i < kGroupCount && buffer[i] != '\0'; ++i)
        if (buffer[i] != '0') GroupMinusFlags[i] = 1;
}

// Saves exactly 451 digits: 1 where the flag is 1, 0 for every other value.
void SaveGroupFlags() {
    char buffer[kSettingTextSize];
    std::memset(buffer, 0, sizeof buffer);
    HOST(51558)(GroupMinusFlags);
    for (int i = 0; i < kGroupCount; ++i) buffer[i] = GroupMinusFlags[i] == 1 ? '1' : '0';
    // The text, made of digits only, is handed over as the value's format.
    TransferIniValue(kSettingsFile, kIniWrite, kSettingsSection, kGroupsKey, buffer);
}

}  // namespace

int32_t __stdcall TransferGroupFlags(int32_t direction) {
    if (direction < 0)
        LoadGroupFlags();
    else
        SaveGroupFlags();
    return 0;
}
