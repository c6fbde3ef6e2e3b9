// The catching frame: SehCatchRun registers it on FS:[0] and calls the body;
// SehCatchHandler takes every exception that reaches it, has the system unwind
// the frames above it and resumes SehCatchRun through SehCatchResume, which
// puts the stack and frame pointers back. Resuming from the handler, rather
// than returning ExceptionContinueExecution with a patched context, also
// catches exceptions raised as noncontinuable.
//
// The test programs carry no load configuration, so no SafeSEH handler table,
// and are not marked as having no handlers: the system accepts any handler
// inside the image. Should a toolchain start linking a load configuration,
// SehCatchHandler has to be listed in its table with the .safeseh directive.
#include "seh_catch.h"

#include <cstdint>

namespace {

// The frame SehCatchRun builds on its stack; the system knows only the first
// two fields, the registration record.
struct CatchFrame {
    void* next;
    void* handler;
    uint32_t ebp;   // SehCatchRun's frame pointer, to resume with
    uint32_t code;  // the exception taken, 0 until then
};

}  // namespace

extern "C" {
int SehCatchRun(void (*body)(void*), void* context, DWORD* code);
[[noreturn]] void SehCatchResume(void* frame);
EXCEPTION_DISPOSITION __cdecl SehCatchHandler(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT* context,
                                              void* dispatcherContext);
}

// cdecl SehCatchRun(body, context, code): 1 when an exception was taken, else 0;
// the code of the exception (or 0) in *code. Below EBP: the callee-saved EBX,
// ESI and EDI, then the CatchFrame at -28(%ebp), which is the stack pointer
// SehCatchResume restores and from which both ways out leave.
// SehCatchResume(frame) continues SehCatchRun after the unwind, on its stack.
asm(".text\n"
    ".globl _SehCatchRun\n"
    ".def _SehCatchRun; .scl 2; .type 32; .endef\n"
    "_SehCatchRun:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushl $0\n"                      // code
    "    pushl %ebp\n"                    // ebp
    "    pushl $_SehCatchHandler\n"       // handler
    "    pushl %fs:0\n"                   // next
    "    movl %esp, %fs:0\n"
    "    pushl 12(%ebp)\n"
    "    call *8(%ebp)\n"
    "    xorl %eax, %eax\n"
    "    jmp 2f\n"
    "1:  movl $1, %eax\n"
    "2:  leal -28(%ebp), %esp\n"
    "    popl %fs:0\n"
    "    movl -16(%ebp), %ecx\n"
    "    movl 16(%ebp), %edx\n"
    "    movl %ecx, (%edx)\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n"
    ".globl _SehCatchResume\n"
    ".def _SehCatchResume; .scl 2; .type 32; .endef\n"
    "_SehCatchResume:\n"
    "    movl 4(%esp), %esp\n"
    "    movl 8(%esp), %ebp\n"
    "    jmp 1b\n");

// Called by the system's dispatcher for each exception passing the frame, and
// with EXCEPTION_UNWINDING when an unwind passes it (an outer longjmp, say),
// which it leaves to go on.
EXCEPTION_DISPOSITION __cdecl SehCatchHandler(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT*, void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    auto* frame = static_cast<CatchFrame*>(establisherFrame);
    frame->code = record->ExceptionCode;
    // Calls the handler of every frame above this one with EXCEPTION_UNWINDING
    // (the dispatcher's own included) and leaves FS:[0] pointing at this frame.
    RtlUnwind(frame, nullptr, record, nullptr);
    SehCatchResume(frame);
}

bool CallCatchingSeh(void (*body)(void* context), void* context, DWORD* exceptionCode) {
    DWORD code = 0;
    const bool caught = SehCatchRun(body, context, &code) != 0;
    if (exceptionCode) *exceptionCode = code;
    return caught;
}

// The resuming frame: ResumeRun registers it on FS:[0] and calls the body;
// ResumeHandler answers every continuable exception that reaches it with
// ExceptionContinueExecution, so the raise returns to its caller.
namespace {
int Resumed = 0;
DWORD LastResumed = 0;
}  // namespace

extern "C" {
void ResumeRun(void (*body)(void*), void* context);
EXCEPTION_DISPOSITION __cdecl ResumeHandler(EXCEPTION_RECORD* record, void*, CONTEXT*, void*);
// The jump point: the stack pointer below the saved registers and list, and
// JumpRun's frame pointer.
uint32_t JumpStack = 0;
uint32_t JumpFrame = 0;
int JumpRun(void (*body)(void*), void* context);
}

// cdecl ResumeRun(body, context): the frame on the stack, linked in for the
// body's call. JumpRun(body, context): 1 when the body left by JumpOut, else
// 0; below EBP the callee-saved EBX, ESI, EDI and then FS:[0] at -16(%ebp),
// the stack pointer JumpOut restores. JumpOut itself: the stack and frame
// pointers back, then JumpRun's way out puts back FS:[0] and the registers.
asm(".text\n"
    ".globl _ResumeRun\n"
    ".def _ResumeRun; .scl 2; .type 32; .endef\n"
    "_ResumeRun:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl $_ResumeHandler\n"
    "    pushl %fs:0\n"
    "    movl %esp, %fs:0\n"
    "    pushl 12(%ebp)\n"
    "    call *8(%ebp)\n"
    "    addl $4, %esp\n"
    "    popl %ecx\n"
    "    movl %ecx, %fs:0\n"
    "    movl %ebp, %esp\n"
    "    popl %ebp\n"
    "    ret\n"
    ".globl _JumpRun\n"
    ".def _JumpRun; .scl 2; .type 32; .endef\n"
    "_JumpRun:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    pushl %fs:0\n"
    "    movl %esp, _JumpStack\n"
    "    movl %ebp, _JumpFrame\n"
    "    pushl 12(%ebp)\n"
    "    call *8(%ebp)\n"
    "    xorl %eax, %eax\n"
    "    jmp 2f\n"
    "1:  movl $1, %eax\n"
    "2:  leal -16(%ebp), %esp\n"
    "    popl %fs:0\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n"
    ".globl _JumpOut\n"
    ".def _JumpOut; .scl 2; .type 32; .endef\n"
    "_JumpOut:\n"
    "    movl _JumpStack, %esp\n"
    "    movl _JumpFrame, %ebp\n"
    "    jmp 1b\n");

EXCEPTION_DISPOSITION __cdecl ResumeHandler(EXCEPTION_RECORD* record, void*, CONTEXT*, void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND | EXCEPTION_NONCONTINUABLE))
        return ExceptionContinueSearch;
    ++Resumed;
    LastResumed = record->ExceptionCode;
    return ExceptionContinueExecution;
}

int CallResumingSeh(void (*body)(void* context), void* context, DWORD* exceptionCode) {
    Resumed = 0;
    LastResumed = 0;
    ResumeRun(body, context);
    if (exceptionCode) *exceptionCode = LastResumed;
    return Resumed;
}

bool CallWithJumpOut(void (*body)(void* context), void* context) { return JumpRun(body, context) != 0; }
