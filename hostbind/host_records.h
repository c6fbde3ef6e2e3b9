// Every layout of a host record the plug-in reads or writes, pinned at compile
// time: the table descriptor, the warehouse record, the document header and
// line, the command record; and the numbers of the tables they belong to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Event handler of a host table: eleven 32-bit arguments, event code first,
// removed by the handler.
using HostEventHandler = int32_t(__stdcall*)(uint32_t event, uint32_t a2, uint32_t a3, uint32_t a4,
                                             uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8,
                                             uint32_t a9, uint32_t a10, uint32_t a11);

// The event code with which the handler of Tspr_dok approves a document. The
// macro is its one spelling: the hook's machine code (approval/hook_entry.cpp)
// compares with it as an immediate.
#define HOST_APPROVAL_EVENT 0x4100
inline constexpr uint32_t kApprovalEvent = HOST_APPROVAL_EVENT;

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

// A 16-bit field of a host record, read and written byte-wise: host records
// are packed, and fields lie at odd offsets.
template <typename T>
inline T Field16(const uint8_t* record, std::size_t offset) {
    static_assert(sizeof(T) == 2);
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}
template <typename T>
inline void SetField16(uint8_t* record, std::size_t offset, T value) {
    static_assert(sizeof(T) == 2);
    std::memcpy(record + offset, &value, sizeof value);
}

// A record of the warehouse file (number 3), as it lies in the current record buffer.
namespace WarehouseRecord {
inline constexpr std::size_t kSize = 210;
inline constexpr std::size_t kTakesPart = 2;         // 8 bits; 0: left out of both passes
inline constexpr std::size_t kNegativeStockMode = 22;  // 16 bits; 2 allows negative stock
inline constexpr int16_t kNegativeStockAllowed = 2;
static_assert(kNegativeStockMode + 2 <= kSize);
}  // namespace WarehouseRecord

// One document line, a record of table Tspr_dok.
namespace LineRecord {
inline constexpr std::size_t kSize = 515;
inline constexpr std::size_t kGroupNumber = 214;  // signed 16 bits
inline constexpr std::size_t kIdentity1 = 509;    // three 16-bit identity fields
inline constexpr std::size_t kIdentity2 = 511;
inline constexpr std::size_t kIdentity3 = 513;

// The fields the host's further processing carries over, in the order they are copied.
struct CarriedField {
    std::size_t offset;
    std::size_t width;
};
inline constexpr CarriedField kCarried[] = {
    {200, 4}, {307, 4}, {443, 8}, {451, 8}, {459, 8}, {467, 4}, {507, 2}, {140, 4},
};
inline constexpr std::size_t kCarriedCount = sizeof kCarried / sizeof kCarried[0];
static_assert(kCarriedCount == 8);
static_assert(kIdentity1 + 2 == kIdentity2 && kIdentity2 + 2 == kIdentity3);
static_assert(kIdentity3 + 2 == kSize);
static_assert(kGroupNumber + 2 <= kIdentity1);

// Every carried field lies inside the record, before the identity fields, and
// clear of the group number and of every other carried field.
consteval bool CarriedFieldsApart() {
    for (std::size_t i = 0; i < kCarriedCount; ++i) {
        const CarriedField& a = kCarried[i];
        if (a.width == 0 || a.offset + a.width > kIdentity1) return false;
        if (a.offset < kGroupNumber + 2 && kGroupNumber < a.offset + a.width) return false;
        for (std::size_t j = i + 1; j < kCarriedCount; ++j) {
            const CarriedField& b = kCarried[j];
            if (a.offset < b.offset + b.width && b.offset < a.offset + a.width) return false;
        }
    }
    return true;
}
static_assert(CarriedFieldsApart());
static_assert(kCarried[0].offset == 200 && kCarried[0].width == 4);
static_assert(kCarried[1].offset == 307 && kCarried[1].width == 4);
static_assert(kCarried[2].offset == 443 && kCarried[2].width == 8);
static_assert(kCarried[3].offset == 451 && kCarried[3].width == 8);
static_assert(kCarried[4].offset == 459 && kCarried[4].width == 8);
static_assert(kCarried[5].offset == 467 && kCarried[5].width == 4);
static_assert(kCarried[6].offset == 507 && kCarried[6].width == 2);
static_assert(kCarried[7].offset == 140 && kCarried[7].width == 4);
}  // namespace LineRecord

// The current record of table Tspr (number 44): the document header.
namespace HeaderRecord {
inline constexpr std::size_t kSize = 1268;
inline constexpr std::size_t kFlagWord = 403;  // 16 bits
inline constexpr uint16_t kFirstRunBit = 0x400;
static_assert(kFlagWord + 2 <= kSize);
}  // namespace HeaderRecord


// The host's tables the plug-in works on, by number, with the names the
// compatibility report gives them; their records are the layouts above.
inline constexpr int32_t kWarehouseTable = 48;  // w3: the warehouse file's records
inline constexpr int32_t kHeaderTable = 44;     // Tspr: document headers
inline constexpr int32_t kLineTable = 45;       // Tspr_dok: document lines
inline constexpr char kWarehouseTableName[] = "w3";
inline constexpr char kHeaderTableName[] = "Tspr";
inline constexpr char kLineTableName[] = "Tspr_dok";
// The warehouse file, as host entries 51425 and 50516 number it.
inline constexpr uint32_t kWarehouseFile = 3;

// The handler of a command the plug-in adds (the caller removes any arguments).
using HostCommandHandlerFn = int32_t(__cdecl*)();

#pragma pack(push, 1)
// The record through which the host adds a command (host entry 52081).
struct HostCommandRecord {
    uint16_t hostWord0;
    uint16_t hostWord2;
    const char* caption;
    uint16_t commandId;
    uint16_t hostWord10;
    HostCommandHandlerFn handler;
    uint32_t hostWord16;
    uint32_t hostWord20;
};
#pragma pack(pop)

static_assert(sizeof(HostCommandRecord) == 24);
static_assert(offsetof(HostCommandRecord, hostWord2) == 2);
static_assert(offsetof(HostCommandRecord, caption) == 4);
static_assert(offsetof(HostCommandRecord, commandId) == 8);
static_assert(offsetof(HostCommandRecord, hostWord10) == 10);
static_assert(offsetof(HostCommandRecord, handler) == 12);
static_assert(offsetof(HostCommandRecord, hostWord16) == 16);
static_assert(offsetof(HostCommandRecord, hostWord20) == 20);
