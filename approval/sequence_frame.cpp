// Machine code of the approval's exception frame: RunGuarded, whose handler is ApprovalFrameHandler.
#include "approval/sequence_frame.h"

// The frame: the handler and the previous frame, pushed on the stack and
// linked in at fs:0 for as long as the body runs. The body gets the record's
// address as its frame; the stack is as it was when RunGuarded returns.
asm(".text\n"
    ".globl _RunGuarded\n"
    ".def _RunGuarded; .scl 2; .type 32; .endef\n"
    "_RunGuarded:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl $_ApprovalFrameHandler\n"
    "    pushl %fs:0\n"
    "    movl %esp, %fs:0\n"
    "    movl %esp, %eax\n"
    "    pushl %eax\n"
    "    pushl 12(%ebp)\n"
    "    call *8(%ebp)\n"
    "    addl $8, %esp\n"
    "    popl %ecx\n"
    "    movl %ecx, %fs:0\n"
    "    movl %ebp, %esp\n"
    "    popl %ebp\n"
    "    ret\n");
