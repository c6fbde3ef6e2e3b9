// Catching a structured exception raised inside code the simulated host calls,
// as a Windows host does around its event handlers with __try/__except.
// MinGW GCC on i686 has no __try and its C++ exceptions are not structured
// exceptions, so the frame is registered on FS:[0] by hand.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

// Runs body(context) inside a structured exception frame. Returns false when
// body returned normally. When any exception reaches the frame, the frame takes
// it: every frame registered above it is first unwound (each handler is called
// once more with EXCEPTION_UNWINDING), then the exception list, the stack and the
// callee-saved registers are restored and true is returned, with the exception's
// code in *exceptionCode (0 after a normal return). exceptionCode may be null.
//
// Unwinding abandons the frames between the catch and the raise: destructors of
// C++ objects living there do not run, and C++ exceptions must not leave body.
bool CallCatchingSeh(void (*body)(void* context), void* context, DWORD* exceptionCode);

// The same with any callable.
template <typename Fn>
    requires std::is_invocable_v<Fn&>
bool CallCatchingSeh(Fn&& fn, DWORD* exceptionCode) {
    using Callable = std::remove_reference_t<Fn>;
    return CallCatchingSeh([](void* context) { (*static_cast<Callable*>(context))(); },
                           const_cast<void*>(static_cast<const void*>(std::addressof(fn))), exceptionCode);
}

// Runs body(context) inside a frame whose handler resumes every continuable
// exception where it was raised (EXCEPTION_CONTINUE_EXECUTION, as a host's
// filter may answer), before any frame below it is asked. Returns how many
// it resumed; the code of the last in *exceptionCode (0 when none). Frames
// registered above it see each such exception on the search pass only.
int CallResumingSeh(void (*body)(void* context), void* context, DWORD* exceptionCode);

template <typename Fn>
    requires std::is_invocable_v<Fn&>
int CallResumingSeh(Fn&& fn, DWORD* exceptionCode) {
    using Callable = std::remove_reference_t<Fn>;
    return CallResumingSeh([](void* context) { (*static_cast<Callable*>(context))(); },
                           const_cast<void*>(static_cast<const void*>(std::addressof(fn))), exceptionCode);
}

// Runs body(context) with a point to jump back to, as a host's set-jump
// exceptions do: JumpOut(), called anywhere inside body on the same thread,
// puts back the stack, the callee-saved registers and the exception list
// (FS:[0]) as they were at the call, and CallWithJumpOut returns true; it
// returns false when body returned normally. The frames in between are not
// unwound: no handler registered inside body is called, nothing there is
// destroyed. One such point at a time.
bool CallWithJumpOut(void (*body)(void* context), void* context);
extern "C" [[noreturn]] void JumpOut();

template <typename Fn>
    requires std::is_invocable_v<Fn&>
bool CallWithJumpOut(Fn&& fn) {
    using Callable = std::remove_reference_t<Fn>;
    return CallWithJumpOut([](void* context) { (*static_cast<Callable*>(context))(); },
                           const_cast<void*>(static_cast<const void*>(std::addressof(fn))));
}
