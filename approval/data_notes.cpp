// Notes beside a lock file outside the data folder of where each set of data
// that uses it lies.
#include "approval/data_notes.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "approval/data_set.h"
#include "approval/file_tag.h"
#include "approval/lock.h"
#include "approval/lock_place.h"

namespace {

// A note beside a lock file outside the data folder, one per set of data that
// uses it: MinusGrupy.dane.TTTTTTTT, holding the warehouse file's full path
// (system code page) and CRLF.
bool NotePath(uint32_t tag, wchar_t* path) {
    const wchar_t* const lock = LockFilePath();
    const std::size_t length = std::wcslen(lock);
    std::size_t folder = length;
    while (folder > 0 && lock[folder - 1] != L'\\' && lock[folder - 1] != L'/') --folder;
    if (length == 0 || folder + 25 >= MAX_PATH) return false;
    std::memcpy(path, lock, folder * sizeof(wchar_t));
    std::swprintf(path + folder, MAX_PATH - folder, L"MinusGrupy.dane.%08X", static_cast<unsigned>(tag));
    return true;
}

// The note's path text, "" when there is none or it is not one.
void ReadNote(uint32_t tag, char* out, int size) {
    out[0] = '\0';
    wchar_t path[MAX_PATH];
    if (!NotePath(tag, path)) return;
    const HANDLE note = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (note == INVALID_HANDLE_VALUE) return;
    char text[kDataFileNameSize + 2] = {};
    DWORD read = 0;
    const bool whole = ReadFile(note, text, sizeof text - 1, &read, nullptr) && read >= 3 && read < sizeof text - 1 &&
                       text[read - 2] == '\r' && text[read - 1] == '\n';
    CloseHandle(note);
    if (!whole || static_cast<int>(read) - 2 >= size) return;
    text[read - 2] = '\0';
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20) return;
    std::memcpy(out, text, read - 1);
}

bool Noted = false;  // this load wrote or found its note

}  // namespace

void NoteDataFolder() {
    const char* const data = DataFileName();
    if (Noted || LockBesideTheData() || !data[0] || LockFileHandle() == INVALID_HANDLE_VALUE) return;
    char found[kDataFileNameSize] = {};
    ReadNote(DataSetTag(), found, sizeof found);
    Noted = std::strcmp(found, data) == 0;
    if (Noted) return;
    wchar_t path[MAX_PATH];
    if (!NotePath(DataSetTag(), path)) return;
    const HANDLE note = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (note == INVALID_HANDLE_VALUE) return;
    char text[kDataFileNameSize + 2];
    const int length = std::snprintf(text, sizeof text, "%s\r\n", data);
    DWORD written = 0;
    Noted = length > 0 && WriteFile(note, text, static_cast<DWORD>(length), &written, nullptr) &&
            written == static_cast<DWORD>(length) && FlushFileBuffers(note);
    CloseHandle(note);
}

DataAt WhereDataAre(uint32_t tag, char* file, int size) {
    ReadNote(tag, file, size);
    if (!file[0]) return DataAt::Unknown;
    DWORD error = 0;
    wchar_t wide[MAX_PATH] = {};
    if (MultiByteToWideChar(CP_ACP, 0, file, -1, wide, MAX_PATH) <= 0) return DataAt::Unknown;
    const uint32_t now = DataFileTag(wide, &error);
    if (now == tag || PathTag(file) == tag) {
        // Its file, or (when it could not be opened then) its path, which
        // holds no file now.
        if (error == 0) return DataAt::There;
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? DataAt::Gone : DataAt::Unknown;
    }
    // The path holds other data now, or none.
    return error == 0 || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? DataAt::Gone
                                                                                        : DataAt::Unknown;
}
