// Machine code of the binding: the first-call resolvers and the return-zero stubs.
#include "hostbind/binding.h"

#define HOST_STR2(x) #x
#define HOST_STR(x) HOST_STR2(x)

// First-call resolver of one entry, the initial content of its slot.
//
//   push  $0            room for the continuation address
//   pushfl / pushal     keep the flags and every register (ECX carries 33197's argument)
//   push  $ordinal
//   call  ResolveFirstCall@4   -> EAX = where to continue (never an empty slot)
//   mov   %eax, 36(%esp)       into the room pushed first
//   popal / popfl
//   ret                 pops the continuation: the target starts with the caller's
//                       return address and arguments on the stack, as if called directly
#define HOST_FIRST_CALL_THUNK(ordinal, removes)             \
    asm(".text\n"                                           \
        ".globl _HostFirstCall" #ordinal "\n"               \
        ".def _HostFirstCall" #ordinal "; .scl 2; .type 32; .endef\n" \
        "_HostFirstCall" #ordinal ":\n"                     \
        "    pushl $0\n"                                    \
        "    pushfl\n"                                      \
        "    pushal\n"                                      \
        "    pushl $" #ordinal "\n"                         \
        "    call _ResolveFirstCall@4\n"                    \
        "    movl %eax, 36(%esp)\n"                         \
        "    popal\n"                                       \
        "    popfl\n"                                       \
        "    ret\n");
HOST_ENTRY_TABLE(HOST_FIRST_CALL_THUNK)
#undef HOST_FIRST_CALL_THUNK

// The return-zero stubs, 8 bytes apart from HostReturnZeroStubs, and the table
// ReturnZeroStub of their addresses, both laid out by the assembler: stub i is
// xor %eax,%eax then ret $4*i (stub 0: plain ret).
asm(".text\n"
    ".balign 8\n"
    "_HostReturnZeroStubs:\n"
    ".set stubBytes, 0\n"
    ".rept " HOST_STR(HOST_RETURN_ZERO_STUBS) "\n"
    "    .balign 8\n"
    "    xorl %eax, %eax\n"
    "    .if stubBytes\n"
    "    ret $stubBytes\n"
    "    .else\n"
    "    ret\n"
    "    .endif\n"
    "    .set stubBytes, stubBytes + 4\n"
    ".endr\n"
    ".section .rdata,\"dr\"\n"
    ".balign 4\n"
    ".globl _ReturnZeroStub\n"
    "_ReturnZeroStub:\n"
    ".set stubOffset, 0\n"
    ".rept " HOST_STR(HOST_RETURN_ZERO_STUBS) "\n"
    "    .long _HostReturnZeroStubs + stubOffset\n"
    "    .set stubOffset, stubOffset + 8\n"
    ".endr\n"
    ".text\n");

extern "C" {
#define HOST_DECLARE_THUNK(ordinal, removes) void HostFirstCall##ordinal();
HOST_ENTRY_TABLE(HOST_DECLARE_THUNK)
#undef HOST_DECLARE_THUNK

// Every slot starts with its entry's first-call resolver.
constinit HostCode BindingSlot[HostEntryCount] = {
#define HOST_INITIAL_SLOT(ordinal, removes) &HostFirstCall##ordinal,
    HOST_ENTRY_TABLE(HOST_INITIAL_SLOT)
#undef HOST_INITIAL_SLOT
};

}
