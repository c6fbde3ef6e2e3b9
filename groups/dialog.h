// The group dialog: its template, the command handler that runs it, and its callback.
#pragma once

#include <cstdint>

// The command's handler (the caller removes any arguments). Returns 0.
extern "C" int32_t __cdecl OpenGroupDialog();
// Called by the host while the group dialog runs; -2 or 0.
extern "C" int32_t __stdcall GroupDialogCallback(uint32_t item, uint32_t code);
