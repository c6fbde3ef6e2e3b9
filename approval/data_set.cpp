// The set of data the host works on: its warehouse file, that file's tag, and
// the file's flush and state.
//
// The host hands the warehouse file's name in bytes of its own code page: the
// system's ANSI one, or the Mazovia one in which it shows its texts. The name
// is read in the first of the two that names an existing file, ANSI first,
// and the plug-in goes on with it in UTF-16.
#include "approval/data_set.h"

#include <cstring>
#include <cwchar>

#include "approval/file_tag.h"
#include "common/mazovia.h"
#include "hostbind/host_entries.h"
#include "hostbind/host_records.h"

namespace {

constexpr int kShownSize = 1024;

wchar_t DataFile[MAX_PATH] = {};  // the warehouse file's full path; "" when none is known
char DataFileAnsi[kDataFileNameSize] = {};  // the same in the ANSI code page; "" where it cannot write it
DataNameReading DataReading = DataNameReading::None;
// The name as the host handed it, read in each code page (a full path where
// it has one; "" where it reads as none), and for messages in Mazovia (its
// ANSI reading, else its Mazovia one).
wchar_t DataNameRead[2][MAX_PATH] = {};
char DataNameShown[kShownSize] = {};
uint32_t DataTag = 0;

// A name's full path; false when it has none that fits.
bool FullPath(const wchar_t* name, wchar_t* full) {
    wchar_t* filePart = nullptr;
    const DWORD n = GetFullPathNameW(name, MAX_PATH, full, &filePart);
    return n > 0 && n < MAX_PATH && filePart;
}

bool IsExistingFile(const wchar_t* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

uint32_t DataFileTag(const wchar_t* path, DWORD* error) {
    uint32_t tag = 0;
    const HANDLE data = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (error) *error = data == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (!IdentityTag(data, &tag)) {
        char ansi[kDataFileNameSize] = {};
        WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, sizeof ansi - 1, nullptr, nullptr);
        tag = PathTag(ansi);
    }
    if (data != INVALID_HANDLE_VALUE) CloseHandle(data);
    return tag == 0 ? 1 : tag;
}

// The tag is of the warehouse file's identity, or of its full path as the
// ANSI code page reads the name, where it names no file.
void LearnDataSet() {
    HostTableDescriptor* file = nullptr;
    char name[kDataFileNameSize] = {};
    HOST(51425)(kWarehouseFile, &file, name, 0);
    name[kDataFileNameSize - 1] = '\0';
    DataFile[0] = L'\0';
    DataFileAnsi[0] = '\0';
    DataNameRead[0][0] = DataNameRead[1][0] = L'\0';
    DataNameShown[0] = '\0';
    DataReading = DataNameReading::None;
    DataTag = 0;
    bool printable = name[0] != '\0';
    for (const char* p = name; printable && *p; ++p) printable = static_cast<unsigned char>(*p) >= 0x20;
    if (!printable) return;
    wchar_t* const ansi = DataNameRead[0];
    wchar_t* const inMazovia = DataNameRead[1];
    wchar_t wide[MAX_PATH] = {};
    const bool ansiRead = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide, MAX_PATH) > 0;
    const bool ansiFull = ansiRead && FullPath(wide, ansi);
    if (ansiRead && !ansiFull) std::memcpy(ansi, wide, sizeof wide);
    const bool mazoviaRead = mazovia::ToWide(name, wide, MAX_PATH) >= 0;
    const bool mazoviaFull = mazoviaRead && FullPath(wide, inMazovia);
    if (mazoviaRead && !mazoviaFull) std::memcpy(inMazovia, wide, sizeof wide);
    mazovia::FromWide(ansi[0] ? ansi : inMazovia, DataNameShown, kShownSize);
    DataReading = DataNameReading::NoFile;
    if (ansiFull && IsExistingFile(ansi)) {
        std::memcpy(DataFile, ansi, sizeof DataFile);
        DataReading = DataNameReading::Ansi;
    } else if (mazoviaFull && IsExistingFile(inMazovia)) {
        std::memcpy(DataFile, inMazovia, sizeof DataFile);
        DataReading = DataNameReading::Mazovia;
    }
    const wchar_t* tagged = DataFile[0] ? DataFile : ansiFull ? ansi : nullptr;
    if (tagged) DataTag = DataFileTag(tagged, nullptr);
    BOOL lossy = FALSE;
    if (!DataFile[0] || WideCharToMultiByte(CP_ACP, 0, DataFile, -1, DataFileAnsi, sizeof DataFileAnsi, nullptr,
                                            &lossy) <= 0 || lossy)
        DataFileAnsi[0] = '\0';
}

int DataFolder(wchar_t* folder) {
    int length = static_cast<int>(std::wcslen(DataFile));
    while (length > 0 && DataFile[length - 1] != L'\\' && DataFile[length - 1] != L'/') --length;
    std::memcpy(folder, DataFile, static_cast<std::size_t>(length) * sizeof(wchar_t));
    folder[length] = L'\0';
    return length;
}

uint32_t DataSetTag() { return DataTag; }
const wchar_t* DataFilePath() { return DataFile; }
const char* DataFileName() { return DataFileAnsi; }
DataNameReading DataFileNameReading() { return DataReading; }
const wchar_t* DataFileNameRead(DataNameReading reading) {
    return DataNameRead[reading == DataNameReading::Mazovia ? 1 : 0];
}
const char* DataFileNameShown() { return DataNameShown; }

namespace {

bool StateOf(HANDLE data, DataFileState* state) {
    state->sizeLow = GetFileSize(data, &state->sizeHigh);
    return (state->sizeLow != INVALID_FILE_SIZE || GetLastError() == NO_ERROR) &&
           GetFileTime(data, nullptr, nullptr, &state->lastWrite);
}

}  // namespace

bool FlushDataFile(DataFileState* state) {
    if (!DataFile[0]) return false;
    // The system's cache of a file is one for every handle to it, so a flush
    // through this handle writes out what the host's own handle wrote.
    const HANDLE data = CreateFileW(DataFile, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (data == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(data) && StateOf(data, state);
    CloseHandle(data);
    return flushed;
}

bool ReadDataFileState(DataFileState* state) {
    if (!DataFile[0]) return false;
    const HANDLE data = CreateFileW(DataFile, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (data == INVALID_HANDLE_VALUE) return false;
    const bool read = StateOf(data, state);
    CloseHandle(data);
    return read;
}
