// The hook on the event handler of Tspr_dok.
#include "approval/hook.h"

#include <cstdint>

#include "approval/hook_entry.h"
#include "hostbind/host_entries.h"
#include "hostbind/host_records.h"
#include "layoutcheck/size_check.h"

extern "C" {
// The Tspr_dok descriptor while ApprovalHook sits in it; null otherwise.
HostTableDescriptor* HookedDescriptor = nullptr;
// The handler the descriptor held before the hook went in.
HostEventHandler SavedEventHandler = nullptr;
}

namespace {

TableSizeCheck HookFailureCheck = {};

// Stands in for an empty event-handler field, so that the hook never calls a
// null handler; it is never put back into the host's descriptor.
int32_t __stdcall NoHostHandler(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                uint32_t, uint32_t, uint32_t, uint32_t) {
    return 0;
}

}  // namespace

int32_t __stdcall InstallApprovalHook(int32_t install) {
    if (!install) {
        RemoveApprovalHook();
        return 0;
    }
    if (HookedDescriptor) return 0;

    HostTableDescriptor* descriptor = HOST(52256)(kLineTable);
    if (descriptor && descriptor->recordSize == static_cast<int16_t>(LineRecord::kSize)) {
        SavedEventHandler = descriptor->eventHandler ? descriptor->eventHandler : &NoHostHandler;
        descriptor->eventHandler = &ApprovalHook;
        HookedDescriptor = descriptor;
        return 0;
    }

    HookFailureCheck.pluginRecordSize = static_cast<int32_t>(LineRecord::kSize);
    HookFailureCheck.hostRecordSize = descriptor ? descriptor->recordSize : 0;
    HookFailureCheck.name = kLineTableName;
    HookFailureCheck.next = nullptr;
    return AddSizeMismatch(&HookFailureCheck);
}

void RemoveApprovalHook() {
    if (!HookedDescriptor) return;
    HookedDescriptor->eventHandler = SavedEventHandler == &NoHostHandler ? nullptr : SavedEventHandler;
    HookedDescriptor = nullptr;
}
