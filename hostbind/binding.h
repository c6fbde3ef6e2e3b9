// Binding of the host entries at load: resolution and the fallbacks.
#pragma once

#include <cstdint>

#include "hostbind/host_entries.h"

// One row of the binding order.
struct HostEntryRow {
    uint16_t ordinal;
    uint8_t removes;  // argument bytes the entry removes on its return
};
extern const HostEntryRow HostEntryTable[HostEntryCount];

// The fallbacks: stub i returns 0 and removes 4 * i argument bytes.
inline constexpr int ReturnZeroStubCount = HOST_RETURN_ZERO_STUBS;
static_assert(ReturnZeroStubCount == 15);
extern "C" const HostCode ReturnZeroStub[ReturnZeroStubCount];

void __stdcall ResolveHostEntry(uint32_t ordinal, HostCode* slot);
void __stdcall PickFallbackStub(uint32_t ordinal, HostCode* slot);

// Called from an entry's first-call resolver (thunks.cpp) with the caller's
// registers and stack kept aside. Returns the code to continue into: the
// resolved target, or, when resolution left the slot empty, a stub that
// returns 0 and removes what the entry would have removed, so that an empty
// slot is never jumped to.
extern "C" HostCode __stdcall ResolveFirstCall(uint32_t ordinal);

// Binding initialiser of one row: 0 when its slot holds a target afterwards, -1 when empty.
int BindHostEntry(int row);

// Runs the binding initialisers in table order and stops at the first failure.
// Returns false when the module must refuse to load.
bool RunBindingInitialisers();
