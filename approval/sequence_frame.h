// The approval's exception frame, in machine code (sequence_frame.cpp).
#pragma once

// Runs body(context, frame) inside an exception frame whose handler is
// ApprovalFrameHandler (sequence.cpp); frame: the frame's registration record.
extern "C" void __cdecl RunGuarded(void (*body)(void*, const void*), void* context);
