// The note beside a read-only lock file of the lines it gave back: found, read, checked against the holder line, written.
#include "approval/restored_note.h"

#include <cstring>
#include <cwchar>

#include "approval/lock_file.h"
#include "approval/lock_place.h"
#include "common/mazovia.h"

namespace {

inline constexpr char kNoteHeader[] = "MinusGrupy przywrocone 1\r\n";
constexpr DWORD kNoteHeaderLength = sizeof kNoteHeader - 1;
constexpr DWORD kNoteStart = kNoteHeaderLength + kHolderLength;
char NoteBytes[kNoteStart + kLongestJournal] = {};
char NoteShown[1024] = {};

bool NotePath(wchar_t* path) {
    static constexpr wchar_t kSuffix[] = L".przywrocone";
    const wchar_t* lock = LockFilePath();
    const std::size_t length = std::wcslen(lock);
    if (length == 0 || length + sizeof kSuffix / sizeof(wchar_t) > MAX_PATH) return false;
    std::memcpy(path, lock, length * sizeof(wchar_t));
    std::memcpy(path + length, kSuffix, sizeof kSuffix);
    mazovia::FromWide(path, NoteShown, sizeof NoteShown);
    return true;
}

// The note opened as asked; INVALID_HANDLE_VALUE when it cannot be.
HANDLE OpenNote(DWORD access, DWORD disposition) {
    wchar_t path[MAX_PATH];
    if (!NotePath(path)) return INVALID_HANDLE_VALUE;
    return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

bool ReadRestoredNote(const char* holderLine, char* lines, DWORD capacity, DWORD* length) {
    const HANDLE note = OpenNote(GENERIC_READ, OPEN_EXISTING);
    if (note == INVALID_HANDLE_VALUE) return false;
    DWORD read = 0;
    const bool readable = ReadFile(note, NoteBytes, sizeof NoteBytes, &read, nullptr);
    CloseHandle(note);
    if (!readable || read < kNoteStart || std::memcmp(NoteBytes, kNoteHeader, kNoteHeaderLength) != 0 ||
        std::memcmp(NoteBytes + kNoteHeaderLength, holderLine, kHolderLength) != 0)
        return false;
    *length = read - kNoteStart < capacity ? read - kNoteStart : capacity;
    std::memcpy(lines, NoteBytes + kNoteStart, *length);
    return true;
}

bool RestoredNoteWritable() {
    const HANDLE note = OpenNote(GENERIC_WRITE, OPEN_ALWAYS);
    if (note == INVALID_HANDLE_VALUE) return false;
    CloseHandle(note);
    return true;
}

void WriteRestoredNote(const char* holderLine, const char* lines, DWORD length) {
    if (length > kLongestJournal) length = kLongestJournal;
    std::memcpy(NoteBytes, kNoteHeader, kNoteHeaderLength);
    std::memcpy(NoteBytes + kNoteHeaderLength, holderLine, kHolderLength);
    std::memcpy(NoteBytes + kNoteStart, lines, length);
    const HANDLE note = OpenNote(GENERIC_WRITE, CREATE_ALWAYS);
    if (note == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(note, NoteBytes, kNoteStart + length, &written, nullptr);
    FlushFileBuffers(note);
    CloseHandle(note);
}

const char* RestoredNoteShown() { return NoteShown; }
