// The selected commodity groups and their stored form under Grupy_minus.
#pragma once

#include <cstdint>

inline constexpr int kGroupCount = 451;  // commodity group numbers 0 to 450
extern "C" int16_t GroupMinusFlags[kGroupCount];

// direction < 0 loads the stored selection into the flags; otherwise saves it. Returns 0.
int32_t __stdcall TransferGroupFlags(int32_t direction);
