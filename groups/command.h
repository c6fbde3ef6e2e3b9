// The group-selection command the plug-in adds to the host.
#pragma once

#include <cstdint>

#include "hostbind/host_records.h"

extern HostCommandRecord GroupCommandRecord;
// The command identifier, read from the record as an unsigned 16-bit number.
uint32_t GroupCommandId();
