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
