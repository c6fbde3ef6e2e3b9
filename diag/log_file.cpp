// The log's file. Several host processes (workstations, terminal sessions)
// may log to one file. Each block therefore goes to the file with a single
// append on a handle that writes only at the end of the file (it may read, for
// the lock below), opened for that block and closed after it: the system
// places every append whole at the end of the file, so blocks of different
// processes never interleave, and a process that dies loses at most the block
// it was building.
//
// No handle is kept between events. (The one exception, asked for by the
// caller: an approval's start entry keeps its handle, its lock given up, for
// the approval's own block a moment later; that block may then land in a
// file moved or deleted in between, as a block being appended during a move
// does.) A log that the user deletes or moves
// away, or that another process moves to the previous file, is found again at
// the log's path by the next block; a kept handle would not see it and would
// write on into the file it holds, and a deleted file lasts until its last
// handle closes (under Wine its name still opens it; on Windows before 10 the
// name stays taken), then goes with the blocks written into it. An open per
// block costs its open and close; what made the append slow was the file's
// identity (GetFileInformationByHandle asks the volume for its serial number,
// most of the append's time under Wine), so the identity is asked only when a
// full file is to move, and the check for a folder is a query of the path's
// attributes. What is left is four calls that reach Wine's server: the open,
// the lock, the first use of the file (its size), the close.
//
// Each block's end line carries a time stamped once the lock is held, just
// before the write, so that a file's blocks lie in the order of their ends.
//
// Appends of different processes are also serialised by a lock on one byte
// far past the end of any log (a range no one reads or writes), taken on the
// open file for the moment of the append and given up with its close: where
// the system's append is not whole by itself (Wine's is not), the lock makes
// it so, and under the lock the file's size is the true one for the mark and
// for the limit.
//
// Past kLogSizeLimit the file moves to its name with ".1" (replacing the one
// before) and a new file starts. The move is made under the lock of the full
// file, and only while the open file is still the one at the log's path: a
// process that waited for the lock of a file another process has just moved
// opens the log's path again instead of moving the new file away. Appenders
// share the file for deletion, so a move never waits for them; a block being
// appended while the file moves lands whole in the previous file.
#include "diag/log_file.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kBomSize = 3;
constexpr int kPathSize = MAX_PATH;            // a full path with its terminator
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;  // the lock's byte, past the end of any log
constexpr DWORD kLockWaitMs = 2000;            // then the block is appended without the lock
constexpr int kAttempts = 3;

bool NeedsRotation(int64_t size, int64_t adding) { return size > 0 && size + adding > kLogSizeLimit; }

// The path with the previous file's suffix; false when it does not fit.
bool PreviousPath(const wchar_t* path, wchar_t* out) {
    int length = 0;
    for (const wchar_t* p = path; *p; ++p) {
        if (length + kLongestSuffix + 1 >= kPathSize) return false;
        out[length++] = *p;
    }
    for (const wchar_t* p = kPreviousSuffix; *p; ++p) out[length++] = *p;
    out[length] = L'\0';
    return true;
}

// A folder is no log file, whether or not the system lets it open: it is
// never written to, nor moved away when it looks full.
HANDLE OpenForAppend(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return INVALID_HANDLE_VALUE;
    return CreateFileW(path, FILE_READ_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// Whether the path still names the open file (no other process has moved it);
// false when either identity cannot be had.
bool StillAtPath(const wchar_t* path, HANDLE open) {
    BY_HANDLE_FILE_INFORMATION mine;
    if (!GetFileInformationByHandle(open, &mine)) return false;
    HANDLE named = CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool same = GetFileInformationByHandle(named, &information) && SameFile(information, mine);
    CloseHandle(named);
    return same;
}

// Held until the file closes; after kLockWaitMs the block goes without it.
// The append's end time is stamped after it, so that under the lock the file
// takes blocks in the order of their stamps.
bool LockAppends(HANDLE file) {
    OVERLAPPED range;
    std::memset(&range, 0, sizeof range);
    range.OffsetHigh = kLockOffsetHigh;
    const DWORD start = GetTickCount();
    while (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount() - start > kLockWaitMs) return false;
        Sleep(1);
    }
    return true;
}

void UnlockAppends(HANDLE file) {
    OVERLAPPED range;
    std::memset(&range, 0, sizeof range);
    range.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(file, 0, 1, 0, &range);
}

// The file kept open by the last append for the next one (AppendLogBlock's
// keepOpen), or none.
HANDLE Kept = INVALID_HANDLE_VALUE;

int64_t SizeOf(HANDLE file) {
    LARGE_INTEGER size;
    return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
}

}  // namespace

void PutLogStamp(char* out) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[kLogStampLength + 1];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear % 10000u, now.wMonth % 100u,
                  now.wDay % 100u, now.wHour % 100u, now.wMinute % 100u, now.wSecond % 100u,
                  now.wMilliseconds % 1000u);
    std::memcpy(out, text, kLogStampLength);
}

// A file that is still full on the last try (its previous file could not be
// replaced) takes no more: the block fails, so that the log never grows past
// its bound.
bool AppendLogBlock(const wchar_t* path, char* block, int length, int stampAt, bool keepOpen) {
    HANDLE kept = Kept;
    Kept = INVALID_HANDLE_VALUE;
    if (!path || !path[0] || !block || length < kBomSize) {
        if (kept != INVALID_HANDLE_VALUE) CloseHandle(kept);
        return false;
    }
    const bool stamped = stampAt >= kBomSize && stampAt <= length - kLogStampLength;
    const int64_t adding = length - kBomSize;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        HANDLE file = kept;
        kept = INVALID_HANDLE_VALUE;
        if (file == INVALID_HANDLE_VALUE) file = OpenForAppend(path);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool locked = LockAppends(file);
        const int64_t size = SizeOf(file);
        const bool lastTry = attempt == kAttempts - 1;
        const bool full = NeedsRotation(size, adding);
        bool again = false;
        if (!lastTry && full) {
            // Another process may have moved this file while this one waited
            // for its lock: then the log's path names a new file, which stays.
            wchar_t previousPath[kPathSize];
            if (PreviousPath(path, previousPath) && StillAtPath(path, file))
                MoveFileExW(path, previousPath, MOVEFILE_REPLACE_EXISTING);
            again = true;
        }
        bool ok = false;
        if (!again && !full) {
            // A new file starts with the byte-order mark, in the same append.
            if (stamped) PutLogStamp(block + stampAt);
            const char* start = size == 0 ? block : block + kBomSize;
            const DWORD count = static_cast<DWORD>(block + length - start);
            DWORD written = 0;
            ok = WriteFile(file, start, count, &written, nullptr) && written == count;
        }
        if (ok && keepOpen) {
            // Kept for the next block, which comes soon: the lock is given up
            // now, so that other processes append meanwhile.
            if (locked) UnlockAppends(file);
            Kept = file;
            return true;
        }
        // The close gives the lock up with the handle, at once: an unlock of
        // its own before it would cost a call to the system as dear as the close.
        CloseHandle(file);
        if (!again) return ok;
    }
    return false;
}
