// The hook on the event handler of Tspr_dok and the approval sequence around the host's handler.
#include <cstdint>

#include "approval/approval.h"
#include "approval/host_records.h"
#include "diag/log.h"
#include "hostbind/host_entries.h"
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

// Every event but the approval jumps straight on to the kept handler with the
// host's stack untouched: one comparison and the call. The approval takes the
// sequence below.
extern "C" int32_t __stdcall ApprovalSequence(uint32_t event, uint32_t a2, uint32_t a3, uint32_t a4,
                                              uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8,
                                              uint32_t a9, uint32_t a10, uint32_t a11);
asm(".text\n"
    ".globl _ApprovalHook@44\n"
    ".def _ApprovalHook@44; .scl 2; .type 32; .endef\n"
    "_ApprovalHook@44:\n"
    "    cmpl $0x4100, 4(%esp)\n"
    "    je _ApprovalSequence@44\n"
    "    jmp *_SavedEventHandler\n");

namespace {
int32_t LineCountAt(uint32_t address) {
    const auto* count = reinterpret_cast<const int32_t*>(address);
    return count ? *count : 0;
}
}  // namespace

extern "C" int32_t __stdcall ApprovalSequence(uint32_t event, uint32_t a2, uint32_t a3, uint32_t a4,
                                              uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8,
                                              uint32_t a9, uint32_t a10, uint32_t a11) {
    LogBegin(LogEvent::Approval);
    LogDocumentLines(LineCountAt(a3));
    // The whole sequence up to 52329 runs under the lock that every process
    // on the same data shares. Without it, or while the journal cannot take
    // the replaced modes, the host approves under the warehouses' own modes.
    const bool override = TakeApprovalLock() && JournalReadyForOverride();
    if (override) {
        zmienWszystkieMagazynyNaMinusy(-1);
        FlushJournal();
    }
    const int32_t result = SavedEventHandler(event, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11);
    LogHostApproval(result);
    if (override) {
        zmienWszystkieMagazynyNaMinusy(1);
        JournalAfterRestore();
    }

    auto** lines = reinterpret_cast<uint8_t**>(a4);
    auto* lineTable = reinterpret_cast<HostTableDescriptor*>(a6);
    LogReconciliation(ReconcileApprovedLines(LineCountAt(a3), lines, lineTable, a2, a8));
    HOST(52329)(lines, LineCountAt(a3), lineTable, a8);
    ReleaseApprovalLock();
    ShowApprovalNotices();
    HOST(33197)(-5);
    LogEnd();
    return result;
}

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
