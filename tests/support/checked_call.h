// Calls into the plug-in with a check of the calling convention: the stack
// pointer after the return and the callee-saved registers EBX, ESI, EDI, EBP.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

enum class Conv {
    Stdcall,  // the callee removes its arguments
    Cdecl,    // the caller removes them
};

struct CallRegs {
    uint32_t espAfter, ebx, esi, edi, ebp, espPushed, eax, edx;
};

// Calls fn with the 32-bit arguments, left to right, and records the registers.
extern "C" void CheckedCallRaw(const void* fn, const uint32_t* args, uint32_t count, CallRegs* out);

// Empty when the call kept the convention, else what went wrong.
std::string ConventionFault(const CallRegs& regs, Conv conv, uint32_t count);

// Calls fn and reports a test failure when the convention was broken. Returns EAX.
uint32_t CallChecked(const void* fn, Conv conv, std::initializer_list<uint32_t> args);

template <typename T>
uint32_t Arg(T value) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    else
        return static_cast<uint32_t>(value);
}
