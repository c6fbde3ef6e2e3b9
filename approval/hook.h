// The hook on the event handler of Tspr_dok: putting it in and taking it out.
#pragma once

#include <cstdint>

#include "hostbind/host_records.h"

// install != 0: puts ApprovalHook into the Tspr_dok descriptor; 0 or -1.
// install == 0: the same as RemoveApprovalHook; 0.
int32_t __stdcall InstallApprovalHook(int32_t install);
void RemoveApprovalHook();

// The host's own handler of Tspr_dok, kept by the hook.
extern "C" HostEventHandler SavedEventHandler;
