// The other lock files where a journal of these data may lie, taken under the
// lock as each one's version takes its lock.
#include "approval/other_lock_files.h"

#include <cstdint>
#include <cstring>

#include "approval/data_set.h"
#include "approval/file_tag.h"
#include "approval/lock.h"
#include "approval/lock_file.h"
#include "approval/lock_place.h"
#include "common/mazovia.h"
#include "hostbind/module_state.h"

namespace {

struct OtherLockFile {
    HANDLE file;
    bool locked;  // a later version's file: its byte is locked
    bool writable;
    bool besideTheData;
    wchar_t path[MAX_PATH];
    char shown[kLockPathShownSize];
};
OtherLockFile Others[kOtherLockFiles] = {};
int OtherCount = 0;
// Another process held one of the places: they are looked at again at the next start.
bool OtherBusy = false;

// Takes the file at path as its version takes its lock, unless it does not
// exist, holds nothing, is the lock file or one taken already, or another
// process holds it (OtherBusy: looked at again at the next start).
void TakeOtherPlace(const wchar_t* path, uint32_t* taken, int* takenCount) {
    if (!path[0] || OtherCount >= kOtherLockFiles) return;
    constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE probe = CreateFileW(path, 0, kAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return;
    uint32_t identity = 0;
    const bool known = IdentityTag(probe, &identity);
    CloseHandle(probe);
    if (!known) return;
    for (int i = 0; i < *takenCount; ++i)
        if (taken[i] == identity) return;
    taken[(*takenCount)++] = identity;

    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    OtherLockFile& other = Others[OtherCount];
    other = OtherLockFile{};
    // A file marked read-only is taken as such, as for the lock file.
    const DWORD attributes = GetFileAttributesW(path);
    other.writable = attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) == 0;
    HANDLE file = other.writable ? CreateFileW(path, GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr)
                                 : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE && (!other.writable || GetLastError() != ERROR_SHARING_VIOLATION)) {
        other.writable = false;
        file = CreateFileW(path, GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) {
        OtherBusy = OtherBusy || GetLastError() == ERROR_SHARING_VIOLATION;
        return;
    }
    char start[kEarlierSignatureLength] = {};
    DWORD read = 0;
    const DWORD size = GetFileSize(file, nullptr);
    if (size == 0 || size == INVALID_FILE_SIZE || !ReadFile(file, start, kEarlierSignatureLength, &read, nullptr)) {
        CloseHandle(file);
        return;
    }
    if (read == kEarlierSignatureLength && std::memcmp(start, kEarlierHeader, read) == 0) {
        // 1.0.0 opens its file with no sharing: so is it taken here.
        CloseHandle(file);
        const DWORD access = other.writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
        file = CreateFileW(path, access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            OtherBusy = true;
            return;
        }
    } else if (LockByte(file)) {
        other.locked = true;
    } else {
        CloseHandle(file);
        OtherBusy = true;
        return;
    }
    other.file = file;
    other.besideTheData = InTheDataFolder(path);
    std::memcpy(other.path, path, sizeof other.path);
    mazovia::FromWide(path, other.shown, kLockPathShownSize);
    ++OtherCount;
}

}  // namespace

void TakeOtherLockFiles() {
    ReleaseOtherLockFiles(false);
    OtherBusy = false;
    const HANDLE lock = LockFileHandle();
    if (lock == INVALID_HANDLE_VALUE) return;
    uint32_t taken[kOtherLockFiles + 1] = {};
    int takenCount = 0;
    if (IdentityTag(lock, &taken[0])) takenCount = 1;
    wchar_t path[MAX_PATH] = {};
    wchar_t wide[MAX_PATH] = {};
    if (DataFolder(wide) > 0 && LockFileInFolder(wide, path)) TakeOtherPlace(path, taken, &takenCount);
    if (PluginFolder(wide, MAX_PATH) > 0 && LockFileInFolder(wide, path)) TakeOtherPlace(path, taken, &takenCount);
    TakeOtherPlace(RememberedLockFilePath(), taken, &takenCount);
}

int OtherLockFileCount() { return OtherCount; }

bool ReadOtherLockFile(int index, char* bytes, DWORD longest, DWORD* size) {
    const HANDLE file = Others[index].file;
    *size = GetFileSize(file, nullptr);
    DWORD read = 0;
    return *size != INVALID_FILE_SIZE && *size <= longest && SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
           ReadFile(file, bytes, *size, &read, nullptr) && read == *size;
}

bool WriteOtherLockFile(int index, DWORD offset, const char* bytes, DWORD length) {
    const HANDLE file = Others[index].file;
    DWORD written = 0;
    return SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == offset &&
           WriteFile(file, bytes, length, &written, nullptr) && written == length;
}

void EmptyOtherLockFile(int index) {
    const HANDLE file = Others[index].file;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0) SetEndOfFile(file);
}

bool OtherLockFileWritable(int index) { return Others[index].writable; }
bool OtherLockFileBesideTheData(int index) { return Others[index].besideTheData; }
const wchar_t* OtherLockFilePath(int index) { return Others[index].path; }
const char* OtherLockFileShown(int index) { return Others[index].shown; }

void ReleaseOtherLockFiles(bool settled) {
    for (int i = 0; i < OtherCount; ++i) {
        OtherLockFile& other = Others[i];
        if (other.locked) UnlockByte(other.file);
        CloseHandle(other.file);
        other.file = INVALID_HANDLE_VALUE;
    }
    OtherCount = 0;
    if (settled && !OtherBusy && LockFileHandle() != INVALID_HANDLE_VALUE) RememberLockFileInUse();
}
