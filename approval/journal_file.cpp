// The journal's access to the lock file and the warehouse file, as the product makes it: Win32 calls on the held lock's handle.
#include "approval/journal_file.h"

#include "approval/lock.h"

LockFileRead ReadLockFile(char* bytes, DWORD longest, DWORD* size) {
    const HANDLE file = LockFileHandle();
    *size = GetFileSize(file, nullptr);
    DWORD read = 0;
    if (*size == INVALID_FILE_SIZE || *size > longest) return LockFileRead::TooLong;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0 || !ReadFile(file, bytes, *size, &read, nullptr) ||
        read != *size)
        return LockFileRead::Failed;
    return LockFileRead::Read;
}

bool WriteLockFile(DWORD offset, const char* bytes, DWORD length) {
    const HANDLE file = LockFileHandle();
    DWORD written = 0;
    return file != INVALID_HANDLE_VALUE && SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == offset &&
           WriteFile(file, bytes, length, &written, nullptr) && written == length;
}

bool FlushLockFile() { return FlushFileBuffers(LockFileHandle()); }

bool CutLockFileAfterWrite() { return SetEndOfFile(LockFileHandle()); }

bool FlushWarehouseFile(DataFileState* state) { return FlushDataFile(state); }
