// The simulated host's catch of structured exceptions (support/seh_catch.h),
// run under the system's own exception dispatcher.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "checked_call.h"
#include "seh_catch.h"

namespace {

constexpr DWORD kCode = 0xE0001234;

void Raise(DWORD code, DWORD flags = 0) { RaiseException(code, flags, 0, nullptr); }

// What the handler of a cleanup frame saw: the calls of the search, those of
// the unwind, and the state at the unwind.
struct CleanupLog {
    int searchCalls = 0;
    int unwindCalls = 0;
    DWORD unwindCode = 0;
    bool unwindBeforeCatcherReturned = false;
};

bool catcherReturned = false;

volatile uintptr_t nullAddress = 0;

}  // namespace

extern "C" {
// FS:[0], the head of the thread's exception list. (NtCurrentTeb() would do,
// but GCC takes its read of FS:[0x18] for an access out of bounds.)
void* SehTestExceptionList();
// Clobbers EBX, ESI, EDI and EBP, then raises the exception whose code *context holds.
void SehTestClobberAndRaise(void* context);
// Calls body(context) inside a frame whose handler only records into *log and
// lets the exception go on, as a plug-in's frame that needs its unwind call does.
void SehTestCallInCleanupFrame(void (*body)(void*), void* context, CleanupLog* log);
EXCEPTION_DISPOSITION __cdecl SehTestCleanupHandler(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT*,
                                                    void*);
}

asm(".text\n"
    ".globl _SehTestExceptionList\n"
    ".def _SehTestExceptionList; .scl 2; .type 32; .endef\n"
    "_SehTestExceptionList:\n"
    "    movl %fs:0, %eax\n"
    "    ret\n"
    ".globl _SehTestClobberAndRaise\n"
    ".def _SehTestClobberAndRaise; .scl 2; .type 32; .endef\n"
    "_SehTestClobberAndRaise:\n"
    "    movl 4(%esp), %eax\n"
    "    movl (%eax), %eax\n"
    "    movl $0x0B0B0B0B, %ebx\n"
    "    movl $0x05050505, %esi\n"
    "    movl $0x0D0D0D0D, %edi\n"
    "    movl $0x0E0E0E0E, %ebp\n"
    "    pushl $0\n"
    "    pushl $0\n"
    "    pushl $0\n"
    "    pushl %eax\n"
    "    call *__imp__RaiseException@16\n"
    "    ud2\n"
    // The frame: next, handler, log; the log is found at 8 past the frame.
    ".globl _SehTestCallInCleanupFrame\n"
    ".def _SehTestCallInCleanupFrame; .scl 2; .type 32; .endef\n"
    "_SehTestCallInCleanupFrame:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl 16(%ebp)\n"
    "    pushl $_SehTestCleanupHandler\n"
    "    pushl %fs:0\n"
    "    movl %esp, %fs:0\n"
    "    pushl 12(%ebp)\n"
    "    call *8(%ebp)\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %fs:0\n"
    "    leave\n"
    "    ret\n");

EXCEPTION_DISPOSITION __cdecl SehTestCleanupHandler(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT*,
                                                    void*) {
    CleanupLog* log = *reinterpret_cast<CleanupLog**>(static_cast<char*>(establisherFrame) + 8);
    if (record->ExceptionFlags & EXCEPTION_UNWINDING) {
        ++log->unwindCalls;
        log->unwindCode = record->ExceptionCode;
        log->unwindBeforeCatcherReturned = !catcherReturned;
    } else {
        ++log->searchCalls;
    }
    return ExceptionContinueSearch;
}

namespace {

TEST(SehCatch, NormalReturnIsNoCatch) {
    void* const before = SehTestExceptionList();
    int runs = 0;
    void* listInBody = nullptr;
    DWORD code = 0xDEAD;
    EXPECT_FALSE(CallCatchingSeh(
        [&] {
            ++runs;
            listInBody = SehTestExceptionList();
        },
        &code));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(code, 0u);
    // The body ran under a frame of its own, linked to the one before.
    ASSERT_NE(listInBody, before);
    EXPECT_EQ(static_cast<EXCEPTION_REGISTRATION_RECORD*>(listInBody)->Next, before);
    EXPECT_EQ(SehTestExceptionList(), before);
}

TEST(SehCatch, RaisedExceptionIsCaughtAndTheCallerGoesOnIntact) {
    // Through the convention check: sentinels in EBX, ESI, EDI and EBP going
    // in, compared with what comes back, and the stack pointer, while the body
    // raises with all four overwritten.
    DWORD raised = kCode;
    DWORD code = 0;
    const auto catching = static_cast<bool (*)(void (*)(void*), void*, DWORD*)>(&CallCatchingSeh);
    const uint32_t caught = CallChecked(reinterpret_cast<const void*>(catching), Conv::Cdecl,
                                        {Arg(&SehTestClobberAndRaise), Arg(&raised), Arg(&code)});
    EXPECT_EQ(caught & 0xFF, 1u);
    EXPECT_EQ(code, kCode);

    // Locals the caller keeps across the call.
    std::string text = "kept across the catch";
    uint32_t sum = 0;
    for (uint32_t i = 1; i <= 10; ++i) sum += i * i * code;
    int runs = 0;
    code = 0;
    EXPECT_TRUE(CallCatchingSeh(
        [&] {
            ++runs;
            Raise(kCode);
            ++runs;
        },
        &code));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(code, kCode);
    uint32_t again = 0;
    for (uint32_t i = 1; i <= 10; ++i) again += i * i * code;
    EXPECT_EQ(sum, again);
    EXPECT_EQ(text, "kept across the catch");

    // A noncontinuable exception, which no handler may continue, is caught as well.
    EXPECT_TRUE(CallCatchingSeh([] { Raise(0xE0005678, EXCEPTION_NONCONTINUABLE); }, &code));
    EXPECT_EQ(code, 0xE0005678u);
}

TEST(SehCatch, FramesAboveAreUnwoundBeforeTheCatchReturns) {
    void* const before = SehTestExceptionList();
    CleanupLog log;
    DWORD code = 0;
    catcherReturned = false;
    const bool caught = CallCatchingSeh(
        [&] { SehTestCallInCleanupFrame([](void*) { Raise(kCode); }, nullptr, &log); }, &code);
    catcherReturned = true;
    EXPECT_TRUE(caught);
    EXPECT_EQ(code, kCode);
    EXPECT_EQ(log.searchCalls, 1);
    EXPECT_EQ(log.unwindCalls, 1);
    EXPECT_EQ(log.unwindCode, kCode);
    EXPECT_TRUE(log.unwindBeforeCatcherReturned);
    EXPECT_EQ(SehTestExceptionList(), before);
}

TEST(SehCatch, AccessViolationIsCaught) {
    void* const before = SehTestExceptionList();
    DWORD code = 0;
    EXPECT_TRUE(CallCatchingSeh([] { *reinterpret_cast<volatile int*>(nullAddress) = 1; }, &code));
    EXPECT_EQ(code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(SehTestExceptionList(), before);
}

TEST(SehCatch, CatchesAgainAfterACatch) {
    void* const before = SehTestExceptionList();
    for (DWORD raised : {0xE0000001u, 0xE0000002u, 0xE0000003u}) {
        DWORD code = 0;
        EXPECT_TRUE(CallCatchingSeh([&] { Raise(raised); }, &code));
        EXPECT_EQ(code, raised);
        EXPECT_EQ(SehTestExceptionList(), before);
    }
    // A catch nested in another leaves the outer frame in place to catch the next one.
    DWORD inner = 0, outer = 0;
    bool innerCaught = false;
    EXPECT_TRUE(CallCatchingSeh(
        [&] {
            innerCaught = CallCatchingSeh([] { Raise(0xE0000010); }, &inner);
            Raise(0xE0000020);
        },
        &outer));
    EXPECT_TRUE(innerCaught);
    EXPECT_EQ(inner, 0xE0000010u);
    EXPECT_EQ(outer, 0xE0000020u);
    EXPECT_EQ(SehTestExceptionList(), before);
}

}  // namespace
