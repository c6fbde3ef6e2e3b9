// The replacement event handler of Tspr_dok, in machine code (hook_entry.cpp).
#pragma once

#include <cstdint>

// Eleven arguments, removed on return. The approval event goes to
// ApprovalSequence (sequence.h); every other one straight on to the kept handler.
extern "C" int32_t __stdcall ApprovalHook(uint32_t event, uint32_t a2, uint32_t a3, uint32_t a4,
                                          uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8,
                                          uint32_t a9, uint32_t a10, uint32_t a11);
