// The host's descriptor of one database table, as far as the plug-in reads and writes it.
#pragma once

#include <cstddef>
#include <cstdint>

// Event handler of a host table: eleven 32-bit arguments, event code first,
// removed by the handler.
using HostEventHandler = int32_t(__stdcall*)(uint32_t event, uint32_t a2, uint32_t a3, uint32_t a4,
                                             uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8,
                                             uint32_t a9, uint32_t a10, uint32_t a11);

#pragma pack(push, 1)
struct HostTableDescriptor {
    uint8_t hostOwned0[6];
    int16_t recordSize;              // 6: record size in bytes
    uint8_t* currentRecord;          // 8: the table's current record buffer
    uint8_t hostOwned12[0x68 - 12];
    HostEventHandler eventHandler;   // 0x68: the table's event handler
};
#pragma pack(pop)

static_assert(offsetof(HostTableDescriptor, recordSize) == 6);
static_assert(offsetof(HostTableDescriptor, currentRecord) == 8);
static_assert(offsetof(HostTableDescriptor, eventHandler) == 0x68);
static_assert(sizeof(HostTableDescriptor) == 0x6C);
