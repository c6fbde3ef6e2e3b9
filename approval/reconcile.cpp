// Post-approval reconciliation of the document lines.
#include "approval/approval.h"

int32_t __stdcall ReconcileApprovedLines(int32_t, uint8_t**, HostTableDescriptor*, uint32_t, uint32_t) {
    return 1;
}
