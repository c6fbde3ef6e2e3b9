// The journal's file access for the benchmark's plug-in without its lock file: the journal finds a lock file with no line, and nothing it writes or flushes reaches a file.
#include "approval/journal_file.h"
#include "approval/lock_file.h"

LockFileRead ReadLockFile(char* bytes, DWORD, DWORD* size) {
    PutFileStart(bytes, "", 0);
    *size = kJournalStart;
    return LockFileRead::Read;
}

bool WriteLockFile(DWORD, const char*, DWORD) { return true; }

bool FlushLockFile() { return true; }

bool CutLockFileAfterWrite() { return true; }

bool FlushWarehouseFile(DataFileState*) { return false; }
