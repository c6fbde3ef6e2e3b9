// The reconciliation of the approved document lines after the host's approval.
#pragma once

#include <cstdint>

#include "hostbind/host_records.h"

// 1 when it ran to the end, 0 when it stopped at a failure.
int32_t __stdcall ReconcileApprovedLines(int32_t count, uint8_t** lines, HostTableDescriptor* lineTable,
                                         uint32_t eventArg2, uint32_t eventArg8);
