// Resolution of host entries by ordinal into their binding slots, with the fallbacks.
#include "hostbind/binding.h"

#include <windows.h>

#include "hostbind/missing_entry.h"
#include "hostbind/module_state.h"

constinit const HostEntryRow HostEntryTable[HostEntryCount] = {
#define HOST_TABLE_ROW(ordinal, removes) {ordinal, removes},
    HOST_ENTRY_TABLE(HOST_TABLE_ROW)
#undef HOST_TABLE_ROW
};

namespace {

int RowOf(uint32_t ordinal) {
    for (int row = 0; row < HostEntryCount; ++row)
        if (HostEntryTable[row].ordinal == ordinal) return row;
    return -1;
}

}  // namespace

void __stdcall ResolveHostEntry(uint32_t ordinal, HostCode* slot) {
    // The handle goes to the look-up as it is, null included: a null handle
    // makes the system search the process's main program.
    *slot = reinterpret_cast<HostCode>(
        GetProcAddress(HostModuleHandle, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal))));
    if (*slot) return;
    if (ReportMissingHostEntry(ordinal)) PickFallbackStub(ordinal, slot);
}

void __stdcall PickFallbackStub(uint32_t ordinal, HostCode* slot) {
    const int row = RowOf(ordinal);
    const uint32_t r = ordinal % 100;
    int candidate = -1;
    if (r == 99)
        candidate = 0;  // the caller removes the arguments
    else if (r % 4 == 0 && r <= 56)
        candidate = static_cast<int>(r / 4);
    if (row >= 0 && candidate >= 0 && static_cast<uint32_t>(candidate) * 4 == HostEntryTable[row].removes)
        *slot = ReturnZeroStub[candidate];
    else
        *slot = nullptr;
}

extern "C" HostCode __stdcall ResolveFirstCall(uint32_t ordinal) {
    const int row = RowOf(ordinal);
    if (row < 0) return ReturnZeroStub[0];
    ResolveHostEntry(ordinal, &BindingSlot[row]);
    if (BindingSlot[row]) return BindingSlot[row];
    return ReturnZeroStub[HostEntryTable[row].removes / 4];
}

int BindHostEntry(int row) {
    ResolveHostEntry(HostEntryTable[row].ordinal, &BindingSlot[row]);
    return BindingSlot[row] ? 0 : -1;
}

bool RunBindingInitialisers() {
    for (int row = 0; row < HostEntryCount; ++row)
        if (BindHostEntry(row) != 0) return false;
    return true;
}
