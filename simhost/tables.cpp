// Simulated host tables: descriptors by number (52256), interface version (51594),
// the host's own handler of table 45, and the entries that only acknowledge.
#include <cstring>
#include <map>

#include "internal.h"
#include "simhost/tables.h"

namespace sim {
namespace {

// Owns two separate allocations. The record's address is kept here as well, so that Drop frees the
// right block even if the descriptor's current pointer has been changed since.
struct TableEntry {
    Descriptor* descriptor;
    uint8_t* record;
};
std::map<int32_t, TableEntry> Tables;
uint32_t InterfaceVersion = 112;

// Eleven stdcall arguments, so the callee removes 44 bytes; a different count would unbalance the
// caller's stack. The call is passed to Dispatch under kLineTableHandler, like a numbered entry.
int32_t __stdcall HostLineTableHandler(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                                       uint32_t a6, uint32_t a7, uint32_t a8, uint32_t a9, uint32_t a10,
                                       uint32_t a11) {
    Call call;
    call.ordinal = kLineTableHandler;
    call.args = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11};
    return static_cast<int32_t>(detail::Dispatch(std::move(call)));
}

// Pointers obtained earlier for this table are dead after this. An unknown number is ignored.
void Drop(int32_t number) {
    auto found = Tables.find(number);
    if (found == Tables.end()) return;
    FreeGuarded(reinterpret_cast<uint8_t*>(found->second.descriptor));
    FreeGuarded(found->second.record);
    Tables.erase(found);
}

Descriptor* NewTable(int32_t number, int16_t recordSize, size_t bufferSize, bool atPageEnd) {
    Drop(number);
    // A size of 0 means one record: recordSize 515 gives 515 bytes, and a zero or negative
    // recordSize gives 1. An explicit size may differ from recordSize, which the descriptor
    // reports unchanged.
    if (bufferSize == 0) bufferSize = recordSize > 0 ? static_cast<size_t>(recordSize) : 1;
    auto* descriptor = reinterpret_cast<Descriptor*>(AllocGuarded(sizeof(Descriptor)));
    descriptor->recordSize = recordSize;
    uint8_t* record = atPageEnd ? AllocAtPageEnd(bufferSize) : AllocGuarded(bufferSize);
    descriptor->current = record;
    descriptor->eventHandler = number == 45 ? reinterpret_cast<void*>(&HostLineTableHandler) : nullptr;
    Tables[number] = TableEntry{descriptor, record};
    return descriptor;
}

}  // namespace

Descriptor* SetTable(int32_t number, int16_t recordSize, size_t bufferSize) {
    return NewTable(number, recordSize, bufferSize, false);
}

Descriptor* SetTableAtPageEnd(int32_t number, int16_t recordSize, size_t bufferSize) {
    return NewTable(number, recordSize, bufferSize, true);
}

void RemoveTable(int32_t number) { Drop(number); }

Descriptor* Table(int32_t number) {
    auto found = Tables.find(number);
    return found == Tables.end() ? nullptr : found->second.descriptor;
}

// Lets a test compare a descriptor's eventHandler with the host's own, to tell whether the plug-in
// has hooked table 45 or put the handler back.
void* LineTableHandler() { return reinterpret_cast<void*>(&HostLineTableHandler); }

void SetInterfaceVersion(uint32_t version) { InterfaceVersion = version; }

namespace detail {

// Drop takes the number by value, so erasing the entry it was read from does no harm. Tables that
// a test added go too, and descriptors fetched before the reset must be fetched again.
void ResetTables() {
    while (!Tables.empty()) Drop(Tables.begin()->first);
    InterfaceVersion = 112;
    SetTable(44, 1268);
    SetTable(45, 515);
    SetTable(48, 210);
}

uint32_t TablesDefault(Call& call) {
    switch (call.ordinal) {
        case 51594:
            return InterfaceVersion;
        case 52256:
            // An unknown number gives 0. The cast keeps the whole address because the process is
            // 32-bit.
            return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Table(static_cast<int32_t>(call.args[0]))));
        default:
            return ScriptedResult(call.ordinal);
    }
}

}  // namespace detail
}  // namespace sim
