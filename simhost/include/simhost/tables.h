// Simulated host tables: descriptors by table number, their current records and
// the host's own event handler of table 45.
#pragma once

#include "simhost/simhost.h"

namespace sim {

// The host's descriptor layout, as the host keeps it.
struct Descriptor {
    uint8_t head[6];
    int16_t recordSize;     // 6
    uint8_t* current;       // 8
    uint8_t middle[0x68 - 12];
    void* eventHandler;     // 0x68
    uint8_t tail[16];
};
static_assert(sizeof(Descriptor) == 0x6C + 16);

// Creates (or replaces) table number's descriptor with the given record size and a
// guarded current record buffer of bufferSize bytes (default: the record size, at least 1).
SIMHOST_API Descriptor* SetTable(int32_t number, int16_t recordSize, size_t bufferSize = 0);
// The same with a current record buffer that ends at an inaccessible page (AllocAtPageEnd).
SIMHOST_API Descriptor* SetTableAtPageEnd(int32_t number, int16_t recordSize, size_t bufferSize = 0);
SIMHOST_API void RemoveTable(int32_t number);  // 52256 then answers null
SIMHOST_API Descriptor* Table(int32_t number);  // null when absent

// The host's own handler of table 45 (stdcall, eleven arguments). It logs a
// call with ordinal kLineTableHandler and answers ScriptedResult(kLineTableHandler)
// or the behaviour installed for that pseudo-ordinal.
SIMHOST_API void* LineTableHandler();

// The value 51594 reports.
SIMHOST_API void SetInterfaceVersion(uint32_t version);

}  // namespace sim
