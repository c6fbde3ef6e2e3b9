// The approval lock for the benchmark's plug-in without its lock file: held at once, with no file opened or locked.
#include "approval/lock.h"

LockTaking TakeApprovalLock(bool) { return {LockState::Held}; }

void ReleaseApprovalLock() {}

void CloseReleaseSignal() {}

HANDLE LockFileHandle() { return INVALID_HANDLE_VALUE; }

bool ApprovalLockHeld() { return false; }

bool LockByte(HANDLE) { return false; }

void UnlockByte(HANDLE) {}
