// The warehouse passes: the override, the restore and the recovery of the warehouses' modes.
#pragma once

#include <cstdint>

#include "approval/no_override.h"

// direction < 0: saves every warehouse's mode and sets 2; otherwise gives the saved modes back.
int32_t __stdcall zmienWszystkieMagazynyNaMinusy(int32_t direction);

// What the last override pass could not do: the warehouse file not opened,
// a record not read or its mode 2 not stored; None when it did its whole walk.
NoOverride OverrideOutcome();

// The give-back of what an interrupted approval left (the recovery pass); the
// number of modes written back, -1 when the file could not be opened.
int32_t RecoverWarehouseModes();
