// The group dialog: its template, the command handler that runs it, and its callback.
#include "groups/groups.h"

extern "C" int32_t __cdecl OpenGroupDialog() { return 0; }
extern "C" int32_t __stdcall GroupDialogCallback(uint32_t, uint32_t) { return 0; }
