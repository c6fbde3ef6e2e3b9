// The convention-checking call: pushes the arguments, loads sentinel values into the
// callee-saved registers, calls, and records what came back.
#include "checked_call.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {
constexpr uint32_t kEbx = 0xB0B0B0B0, kEsi = 0x51515151, kEdi = 0xD1D1D1D1, kEbp = 0xEBEBEBEB;
}

extern "C" {
// The frame of the innermost CheckedCallRaw, so that nested calls (a host entry
// calling back into the plug-in) each find their own.
void* CheckedCallFrame = nullptr;
}

// cdecl: fn, args, count, out. The frame pointer is kept in CheckedCallFrame
// across the call because EBP carries a sentinel and ESP may come back wrong.
asm(".text\n"
    ".globl _CheckedCallRaw\n"
    ".def _CheckedCallRaw; .scl 2; .type 32; .endef\n"
    "_CheckedCallRaw:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushl _CheckedCallFrame\n"          // -16(%ebp): the outer frame
    "    movl %ebp, _CheckedCallFrame\n"
    "    movl 16(%ebp), %ecx\n"              // count
    "    movl 12(%ebp), %edx\n"              // args
    "1:  testl %ecx, %ecx\n"
    "    jz 2f\n"
    "    decl %ecx\n"
    "    pushl (%edx,%ecx,4)\n"
    "    jmp 1b\n"
    "2:  movl 20(%ebp), %eax\n"
    "    movl %esp, 20(%eax)\n"              // espPushed
    "    movl 8(%ebp), %eax\n"
    "    movl $0xB0B0B0B0, %ebx\n"
    "    movl $0x51515151, %esi\n"
    "    movl $0xD1D1D1D1, %edi\n"
    "    movl $0xEBEBEBEB, %ebp\n"
    "    call *%eax\n"
    "    movl _CheckedCallFrame, %ecx\n"
    "    movl 20(%ecx), %ecx\n"              // out
    "    movl %esp, 0(%ecx)\n"
    "    movl %ebx, 4(%ecx)\n"
    "    movl %esi, 8(%ecx)\n"
    "    movl %edi, 12(%ecx)\n"
    "    movl %ebp, 16(%ecx)\n"
    "    movl %eax, 24(%ecx)\n"
    "    movl %edx, 28(%ecx)\n"
    "    movl _CheckedCallFrame, %ebp\n"
    "    leal -16(%ebp), %esp\n"
    "    popl _CheckedCallFrame\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");

std::string ConventionFault(const CallRegs& r, Conv conv, uint32_t count) {
    std::string fault;
    char line[160];
    const uint32_t expected = r.espPushed + (conv == Conv::Stdcall ? 4 * count : 0);
    if (r.espAfter != expected) {
        std::snprintf(line, sizeof line, "stack: callee removed %d bytes, expected %u; ",
                      static_cast<int>(r.espAfter - r.espPushed), conv == Conv::Stdcall ? 4 * count : 0);
        fault += line;
    }
    if (r.ebx != kEbx) fault += "EBX not preserved; ";
    if (r.esi != kEsi) fault += "ESI not preserved; ";
    if (r.edi != kEdi) fault += "EDI not preserved; ";
    if (r.ebp != kEbp) fault += "EBP not preserved; ";
    return fault;
}

uint32_t CallChecked(const void* fn, Conv conv, std::initializer_list<uint32_t> args) {
    std::vector<uint32_t> a(args);
    CallRegs regs{};
    CheckedCallRaw(fn, a.data(), static_cast<uint32_t>(a.size()), &regs);
    const std::string fault = ConventionFault(regs, conv, static_cast<uint32_t>(a.size()));
    EXPECT_TRUE(fault.empty()) << "calling convention broken: " << fault;
    return regs.eax;
}
