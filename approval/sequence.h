// The approval sequence around the host's own handler, and the recovery at set-up.
#pragma once

#include <windows.h>

#include <cstdint>

// The approval event of Tspr_dok, from ApprovalHook (hook_entry.cpp), with the
// host's eleven arguments; removes them and returns the host handler's result.
extern "C" int32_t __stdcall ApprovalSequence(uint32_t event, uint32_t a2, uint32_t a3, uint32_t a4,
                                              uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8,
                                              uint32_t a9, uint32_t a10, uint32_t a11);

// The handler of the approval's exception frame (sequence_frame.cpp links it
// in): on an unwind through the frame it gives back what the approval held.
extern "C" EXCEPTION_DISPOSITION __cdecl ApprovalFrameHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                                             void*);

// At set-up: learns where the lock lies, takes it if it is free at once and
// gives back what an interrupted approval left (the lock file's journal, then
// an earlier version's value in the settings).
void RecoverAtSetUp();
// At unload: an approval whose thread never came back lets go of the lock.
void ReleaseLockAtUnload();
