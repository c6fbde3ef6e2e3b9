// The installation notice shown at set-up until Pytaj says otherwise.
#pragma once

#include <cstdint>

// One-time installation notice at set-up. Returns 0.
int32_t __stdcall ShowInstallNotice();
