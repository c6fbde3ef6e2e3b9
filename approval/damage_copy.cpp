// A copy of a damaged lock file's bytes, kept beside it under a name with the time.
#include "approval/damage_copy.h"

#include <cstring>
#include <cwchar>

#include "approval/lock_place.h"
#include "common/mazovia.h"

bool KeepCopyOfLockFile(const char* bytes, DWORD size, char* shown, int shownSize) {
    return KeepCopyOfFile(LockFilePath(), bytes, size, shown, shownSize);
}

bool KeepCopyOfFile(const wchar_t* original, const char* bytes, DWORD size, char* shown, int shownSize) {
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    for (int attempt = 1; attempt <= 9; ++attempt) {
        wchar_t suffix[32];
        std::swprintf(suffix, 32, attempt == 1 ? L".%04u%02u%02u-%02u%02u%02u" : L".%04u%02u%02u-%02u%02u%02u-%d",
                      now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, attempt);
        const std::size_t base = std::wcslen(original), added = std::wcslen(suffix);
        if (base == 0 || base + added >= MAX_PATH) return false;
        wchar_t path[MAX_PATH];
        std::memcpy(path, original, base * sizeof(wchar_t));
        std::memcpy(path + base, suffix, (added + 1) * sizeof(wchar_t));
        const HANDLE copy =
            CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (copy == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return false;
        }
        DWORD written = 0;
        const bool whole = WriteFile(copy, bytes, size, &written, nullptr) && written == size;
        FlushFileBuffers(copy);
        CloseHandle(copy);
        if (!whole) return false;
        mazovia::FromWide(path, shown, shownSize);
        return true;
    }
    return false;
}
