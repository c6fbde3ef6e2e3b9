// Pieces shared by the simulated host's areas.
#pragma once

#include "simhost/simhost.h"

namespace sim::detail {

// Logs the call, answers it and stores the answer in the log.
uint32_t Dispatch(Call call);

// The default behaviours of each area, for the ordinals it owns.
uint32_t MessagesDefault(Call& call);
uint32_t TablesDefault(Call& call);
uint32_t SettingsDefault(Call& call);
uint32_t WarehouseDefault(Call& call);
uint32_t LinesDefault(Call& call);
uint32_t DialogDefault(Call& call);

// Each area back to its fresh state.
void ResetMessages();
void ResetTables();
void ResetSettings();
void ResetWarehouse();
void ResetLines();
void ResetDialog();
void ResetPlatform();

// Writes a jump to replacement over the first five bytes of a function of this
// process, so that every later call of it reaches replacement instead.
void JumpTo(void* target, const void* replacement);

inline std::string TextAt(uint32_t address) {
    const char* text = reinterpret_cast<const char*>(address);
    return text ? std::string(text) : std::string();
}

}  // namespace sim::detail
