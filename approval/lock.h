// The approval lock: one lock file per set of data, shared by every host
// process that works on those data, held for the whole approval sequence.
#pragma once

#include <windows.h>

#include <cstdint>

enum class LockState {
    Held,          // the lock is ours; the lock file can be written
    HeldReadOnly,  // the lock is ours, but the lock file can only be read
    Busy,          // another process holds it (only when not waiting)
    Unavailable,   // there is no lock file to be had
};
// What taking the lock came to, and how long it waited for another holder.
struct LockTaking {
    LockState state;
    bool waited = false;    // it was taken after a wait
    bool keptShut = false;  // for some of that wait another program kept the lock file open without sharing
    uint32_t waitedMilliseconds = 0;
};
// Takes the lock where set-up found its file (approval/lock_place.h). wait:
// as long as another process holds it, the user is told who holds it, and
// reminded at the set interval; an approval never goes on while another
// process's override may be in force. !wait: one try.
LockTaking TakeApprovalLock(bool wait);
// Gives the lock back; nothing when it is not held.
void ReleaseApprovalLock();
// At unload: closes the signal that wakes a waiter on this machine at a release.
void CloseReleaseSignal();

// The held lock file (INVALID_HANDLE_VALUE when not held).
HANDLE LockFileHandle();
// Whether this process holds the lock.
bool ApprovalLockHeld();
// The lock's byte of another opened lock file, as every version from 1.1.0
// on takes it: one try, false when another handle holds it; and its release.
bool LockByte(HANDLE file);
void UnlockByte(HANDLE file);
