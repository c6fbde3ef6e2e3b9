// The journal's access to the lock file and the warehouse file it flushes: every read, write, flush and cut the journal makes of them goes through here.
#pragma once

#include <windows.h>

#include "approval/data_set.h"

enum class LockFileRead {
    Read,
    TooLong,  // longer than asked for, or of no size the system can tell
    Failed,
};
// The held lock file, whole, when it is at most longest bytes.
LockFileRead ReadLockFile(char* bytes, DWORD longest, DWORD* size);
// Writes bytes at offset of the held lock file; true when all were written.
bool WriteLockFile(DWORD offset, const char* bytes, DWORD length);
// Puts what was written to the lock file on the disk.
bool FlushLockFile();
// Ends the lock file where the last write ended.
bool CutLockFileAfterWrite();
// The warehouse file's flush and its state after it (FlushDataFile).
bool FlushWarehouseFile(DataFileState* state);
