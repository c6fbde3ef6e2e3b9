// Group selection: the flags and their stored form, the command, the dialog, the notice.
#pragma once

#include <cstdint>

#include "hostbind/host_records.h"

inline constexpr int kGroupCount = 451;  // commodity group numbers 0 to 450
extern "C" int16_t GroupMinusFlags[kGroupCount];

// direction < 0 loads the stored selection into the flags; otherwise saves it. Returns 0.
int32_t __stdcall TransferGroupFlags(int32_t direction);

extern HostCommandRecord GroupCommandRecord;
// The command identifier, read from the record as an unsigned 16-bit number.
uint32_t GroupCommandId();

// The command's handler (the caller removes any arguments). Returns 0.
extern "C" int32_t __cdecl OpenGroupDialog();
// Called by the host while the group dialog runs; -2 or 0.
extern "C" int32_t __stdcall GroupDialogCallback(uint32_t item, uint32_t code);

// One-time installation notice at set-up. Returns 0.
int32_t __stdcall ShowInstallNotice();
