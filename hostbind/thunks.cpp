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

// Return-zero stub i: xor %eax,%eax then ret $4*i (stub 0: plain ret).
#define HOST_ZERO_STUB(i, bytes)                          \
    asm(".text\n"                                         \
        ".globl _HostReturnZero" #i "\n"                  \
        ".def _HostReturnZero" #i "; .scl 2; .type 32; .endef\n" \
        "_HostReturnZero" #i ":\n"                        \
        "    xorl %eax, %eax\n"                           \
        "    ret $" #bytes "\n");
asm(".text\n"
    ".globl _HostReturnZero0\n"
    ".def _HostReturnZero0; .scl 2; .type 32; .endef\n"
    "_HostReturnZero0:\n"
    "    xorl %eax, %eax\n"
    "    ret\n");
HOST_ZERO_STUB(1, 4)
HOST_ZERO_STUB(2, 8)
HOST_ZERO_STUB(3, 12)
HOST_ZERO_STUB(4, 16)
HOST_ZERO_STUB(5, 20)
HOST_ZERO_STUB(6, 24)
HOST_ZERO_STUB(7, 28)
HOST_ZERO_STUB(8, 32)
HOST_ZERO_STUB(9, 36)
HOST_ZERO_STUB(10, 40)
HOST_ZERO_STUB(11, 44)
HOST_ZERO_STUB(12, 48)
HOST_ZERO_STUB(13, 52)
HOST_ZERO_STUB(14, 56)
#undef HOST_ZERO_STUB

extern "C" {
#define HOST_DECLARE_THUNK(ordinal, removes) void HostFirstCall##ordinal();
HOST_ENTRY_TABLE(HOST_DECLARE_THUNK)
#undef HOST_DECLARE_THUNK
void HostReturnZero0();
void HostReturnZero1();
void HostReturnZero2();
void HostReturnZero3();
void HostReturnZero4();
void HostReturnZero5();
void HostReturnZero6();
void HostReturnZero7();
void HostReturnZero8();
void HostReturnZero9();
void HostReturnZero10();
void HostReturnZero11();
void HostReturnZero12();
void HostReturnZero13();
void HostReturnZero14();

// Every slot starts with its entry's first-call resolver.
constinit HostCode BindingSlot[HostEntryCount] = {
#define HOST_INITIAL_SLOT(ordinal, removes) &HostFirstCall##ordinal,
    HOST_ENTRY_TABLE(HOST_INITIAL_SLOT)
#undef HOST_INITIAL_SLOT
};

constinit const HostCode ReturnZeroStub[ReturnZeroStubCount] = {
    &HostReturnZero0,  &HostReturnZero1,  &HostReturnZero2,  &HostReturnZero3,  &HostReturnZero4,
    &HostReturnZero5,  &HostReturnZero6,  &HostReturnZero7,  &HostReturnZero8,  &HostReturnZero9,
    &HostReturnZero10, &HostReturnZero11, &HostReturnZero12, &HostReturnZero13, &HostReturnZero14,
};
}
