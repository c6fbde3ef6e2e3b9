// Machine code of the hook: ApprovalHook, the handler that the Tspr_dok descriptor holds.
#include "approval/hook_entry.h"

#include "hostbind/host_records.h"

#define APPROVAL_STR2(x) #x
#define APPROVAL_STR(x) APPROVAL_STR2(x)

// Every event but the approval jumps straight on to the kept handler
// (SavedEventHandler, hook.cpp) with the host's stack untouched: one
// comparison and the jump. The approval jumps to ApprovalSequence
// (sequence.cpp), which finds the host's arguments as if called directly.
//
//   cmpl $HOST_APPROVAL_EVENT, 4(%esp)   the event code, the first argument
//   je   ApprovalSequence@44
//   jmp  *SavedEventHandler
asm(".text\n"
    ".globl _ApprovalHook@44\n"
    ".def _ApprovalHook@44; .scl 2; .type 32; .endef\n"
    "_ApprovalHook@44:\n"
    "    cmpl $" APPROVAL_STR(HOST_APPROVAL_EVENT) ", 4(%esp)\n"
    "    je _ApprovalSequence@44\n"
    "    jmp *_SavedEventHandler\n");
