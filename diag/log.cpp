// The plug-in's log: one block of lines per event, built in a fixed buffer and
// appended to the file that the setting Dziennik names.
//
// Several host processes (workstations, terminal sessions) may log to one
// file. Each block therefore goes to the file with a single append on a handle
// that writes only at the end of the file (it may read, for the lock below),
// opened for that block and closed after it: the
// system places every append whole at the end of the file, so blocks of
// different processes never interleave, and a process that dies loses at most
// the block it was building. The file is UTF-8 with a byte-order mark and CRLF
// line ends, which every Notepad reads as Unicode, so Polish letters show as
// they are; host texts are converted from the Mazovia code page.
//
// Appends of different processes are also serialised by a lock on one byte
// far past the end of any log (a range no one reads or writes), taken on the
// open file for the moment of the append: where the system's append is not
// whole by itself (Wine's is not), the lock makes it so, and under the lock
// the file's size is the true one for the mark and for the limit below.
//
// Past kLogSizeLimit the file moves to its name with ".1" (replacing the one
// before) and a new file starts. The move is made under the lock of the full
// file, and only while the open file is still the one at the log's path: a
// process that waited for the lock of a file another process has just moved
// opens the log's path again instead of moving the new file away. Appenders
// share the file for deletion, so a move never waits for them; a block being
// appended while the file moves lands whole in the previous file.
#include "diag/log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/mazovia.h"
#include "hostbind/host_entries.h"
#include "hostbind/message.h"
#include "hostbind/settings.h"

namespace {

inline constexpr char kLogKey[] = "Dziennik";
constexpr int kValueWidth = MAX_PATH - 1;  // the setting's value: a path
constexpr int kPathSize = MAX_PATH;   // the file's full path with its terminator
inline constexpr wchar_t kPreviousSuffix[] = L".1";
constexpr int kLongestSuffix = sizeof kPreviousSuffix / sizeof kPreviousSuffix[0] - 1;

constexpr int kBlockSize = 32 * 1024;
constexpr int kBomSize = 3;
constexpr int kEndReserve = 128;  // always left for the block's last line
constexpr int kBodyLimit = kBlockSize - kEndReserve;
// Lines that come by the hundred (LogBulkLine) stop here, so that the facts
// after them still fit.
constexpr int kBulkLimit = kBodyLimit - 4096;
constexpr int kPieceSize = 256;   // one formatted piece of a line

inline constexpr auto kFailureTitle = "Uwaga"_mz;
inline constexpr auto kFailureText =
    "Nie mogę zapisać dziennika wtyczki do pliku:\n%s\n"
    "Wtyczka działa dalej, bez dziennika."_mz;
constexpr uint32_t kFailureFlags = 1;
inline constexpr char kMessageEvent[] = "komunikat wtyczki";

// The setting, as set-up read it: it names a file, and the path is usable.
bool Wanted = false;
bool PathUsable = false;
// Between LogBegin and LogEnd.
bool InEvent = false;
// The block being built: an event is under way and the log is on.
bool Recording = false;
// The first three bytes are kept for the byte-order mark of a new file.
char Block[kBlockSize];
int Length = 0;
int Lines = 0;
int Dropped = 0;  // lines that did not fit the block
int LineStart = 0;
bool LineTooLong = false;
int LineLimit = kBodyLimit;

// The setting as read at set-up, and the full path it names.
char SettingValue[kSettingTextSize] = {};
wchar_t LogPath[kPathSize] = {};
// The log could not be written; the user has been told so (once per load).
bool FailurePending = false;
bool FailureTold = false;

// ---- Building lines ----

void Put(const char* bytes, int count) {
    if (LineTooLong) return;
    if (count > LineLimit - Length) {
        LineTooLong = true;
        return;
    }
    std::memcpy(Block + Length, bytes, static_cast<size_t>(count));
    Length += count;
}

void PutFormatted(const char* format, va_list args) {
    char piece[kPieceSize];
    const int written = std::vsnprintf(piece, sizeof piece, format, args);
    if (written < 0) return;
    Put(piece, written < kPieceSize ? written : kPieceSize - 1);
}

__attribute__((format(printf, 1, 2))) void PutFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PutFormatted(format, args);
    va_end(args);
}

void PutCodePoint(unsigned cp) {
    char utf8[3];
    if (cp < 0x80) {
        utf8[0] = static_cast<char>(cp);
        Put(utf8, 1);
    } else if (cp < 0x800) {
        utf8[0] = static_cast<char>(0xC0 | cp >> 6);
        utf8[1] = static_cast<char>(0x80 | (cp & 0x3F));
        Put(utf8, 2);
    } else {
        utf8[0] = static_cast<char>(0xE0 | cp >> 12);
        utf8[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        utf8[2] = static_cast<char>(0x80 | (cp & 0x3F));
        Put(utf8, 3);
    }
}

// A tab-stop sequence of the host's renderer: "\x01t", then letters each
// followed by digits, then "\x01" (as "\x01tl18l33\x01"). Returns the byte
// after it, or null when text does not start with one.
const char* AfterTabStops(const char* text) {
    if (text[0] != '\x01' || text[1] != 't') return nullptr;
    const char* p = text + 2;
    while (*p >= 'a' && *p <= 'z') {
        ++p;
        if (*p < '0' || *p > '9') return nullptr;
        while (*p >= '0' && *p <= '9') ++p;
    }
    return *p == '\x01' ? p + 1 : nullptr;
}

// A host text in words: Mazovia letters as UTF-8, the renderer's markup left
// out, line breaks as " / ", tabs as spaces, other control bytes dropped.
void PutHostText(const char* text) {
    if (!text) return;
    bool lineStart = true;
    for (const char* p = text; *p;) {
        const auto c = static_cast<unsigned char>(*p);
        if (const char* after = AfterTabStops(p)) {
            p = after;
            continue;
        }
        if (c == 0x01 && lineStart && p[1] == 'c') {  // a centred run
            p += 2;
            continue;
        }
        ++p;
        if (c == '\n') {
            Put(" / ", 3);
            lineStart = true;
            continue;
        }
        lineStart = false;
        if (c == '\t')
            Put(" ", 1);
        else if (c >= 0x20 && c != 0x7F)
            PutCodePoint(mazovia::CodePoint(c));
    }
}

void OpenLine() {
    LineStart = Length;
    LineTooLong = false;
}

// A line that did not fit is taken out whole and counted.
void CloseLine() {
    Put("\r\n", 2);
    if (LineTooLong) {
        Length = LineStart;
        LineTooLong = false;
        ++Dropped;
        return;
    }
    ++Lines;
}

void AddLine(int limit, const char* format, va_list args) {
    if (!Recording) return;
    LineLimit = limit;
    OpenLine();
    PutFormatted(format, args);
    CloseLine();
    LineLimit = kBodyLimit;
}

// ---- The setting and the file's path ----

// The full path: the value as typed into the settings (the system's code
// page), beside the plug-in's own file when relative. False when it does not
// fit, with room for the suffixes.
bool BuildPath() { return SettingPath(SettingValue, LogPath, kPathSize, kLongestSuffix) > 0; }

// The path with a suffix; the room was checked by BuildPath.
void PathWith(const wchar_t* suffix, wchar_t* out) {
    int length = 0;
    for (const wchar_t* p = LogPath; *p; ++p) out[length++] = *p;
    for (const wchar_t* p = suffix; *p; ++p) out[length++] = *p;
    out[length] = L'\0';
}

// ---- Writing the block ----

constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;  // the lock's byte, past the end of any log
constexpr DWORD kLockWaitMs = 2000;            // then the block is appended without the lock

bool NeedsRotation(int64_t size, int64_t adding) { return size > 0 && size + adding > kLogSizeLimit; }

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// A folder is no log file, whether or not the system lets it open.
HANDLE OpenForAppend(BY_HANDLE_FILE_INFORMATION* information) {
    HANDLE file = CreateFileW(LogPath, FILE_READ_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    if (!GetFileInformationByHandle(file, information)) {
        std::memset(information, 0, sizeof *information);
    } else if (information->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// Whether the log's path still names the open file (no other process has moved it).
bool StillAtPath(const BY_HANDLE_FILE_INFORMATION& open) {
    HANDLE named = CreateFileW(LogPath, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    const bool same = GetFileInformationByHandle(named, &information) && SameFile(information, open);
    CloseHandle(named);
    return same;
}

bool LockAppends(HANDLE file, OVERLAPPED* range) {
    std::memset(range, 0, sizeof *range);
    range->OffsetHigh = kLockOffsetHigh;
    const DWORD start = GetTickCount();
    for (;;) {
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, range)) return true;
        if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount() - start > kLockWaitMs) return false;
        Sleep(1);
    }
}

int64_t SizeOf(HANDLE file) {
    LARGE_INTEGER size;
    return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
}

// Appends the block, moving a full file away first. A file that is still
// full on the third try (its previous file could not be replaced) takes no
// more: the block fails, so that the log never grows past its bound.
bool WriteBlock() {
    const int64_t adding = Length - kBomSize;
    for (int attempt = 0; attempt < 3; ++attempt) {
        BY_HANDLE_FILE_INFORMATION information;
        HANDLE file = OpenForAppend(&information);
        if (file == INVALID_HANDLE_VALUE) return false;
        OVERLAPPED range;
        const bool locked = LockAppends(file, &range);
        const int64_t size = SizeOf(file);
        const bool lastTry = attempt == 2;
        const bool full = NeedsRotation(size, adding);
        bool again = false;
        if (!lastTry && full) {
            // Another process may have moved this file while this one waited
            // for its lock: then the log's path names a new file, which stays.
            if (StillAtPath(information)) {
                wchar_t previousPath[kPathSize];
                PathWith(kPreviousSuffix, previousPath);
                MoveFileExW(LogPath, previousPath, MOVEFILE_REPLACE_EXISTING);
            }
            again = true;
        }
        bool ok = false;
        if (!again && !full) {
            // A new file starts with the byte-order mark, in the same append.
            const char* start = size == 0 ? Block : Block + kBomSize;
            const DWORD count = static_cast<DWORD>(Block + Length - start);
            DWORD written = 0;
            ok = WriteFile(file, start, count, &written, nullptr) && written == count;
        }
        if (locked) UnlockFileEx(file, 0, 1, 0, &range);
        CloseHandle(file);
        if (!again) return ok;
    }
    return false;
}

const char* FailureShown(char* path) {
    mazovia::FromWide(LogPath, path, kPathSize);
    return path[0] ? path : SettingValue;
}

// The computer's name, asked once: the system's answer takes long.
wchar_t ComputerName[MAX_COMPUTERNAME_LENGTH + 1] = {};
bool ComputerNameAsked = false;

void PutHeader(const char* eventName) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (!ComputerNameAsked) {
        ComputerNameAsked = true;
        DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
        if (!GetComputerNameW(ComputerName, &size)) ComputerName[0] = L'\0';
        ComputerName[MAX_COMPUTERNAME_LENGTH] = L'\0';
    }
    OpenLine();
    PutFormat("=== %04u-%02u-%02u %02u:%02u:%02u.%03u | komputer ", now.wYear, now.wMonth, now.wDay, now.wHour,
              now.wMinute, now.wSecond, now.wMilliseconds);
    if (ComputerName[0])
        for (const wchar_t* c = ComputerName; *c; ++c) PutCodePoint(*c);
    else
        Put("?", 1);
    PutFormat(" | proces %lu | %s", static_cast<unsigned long>(GetCurrentProcessId()), eventName ? eventName : "");
    Put("\r\n", 2);
}

}  // namespace

void LogReadSetting() {
    ReadSettingText(kLogKey, kValueWidth, SettingValue);
    TrimBlanks(SettingValue);
    Wanted = SettingValue[0] != '\0';
    PathUsable = Wanted && BuildPath();
    if (!PathUsable) LogPath[0] = L'\0';
    // A value that names no usable path is a file that cannot be written.
    if (Wanted && !PathUsable) FailurePending = true;
    SetMessageObserver(PathUsable ? &LogMessage : nullptr);
}

void LogBegin(const char* eventName) {
    if (InEvent) return;
    InEvent = true;
    Recording = PathUsable;
    if (!Recording) return;
    Length = kBomSize;
    Block[0] = '\xEF';
    Block[1] = '\xBB';
    Block[2] = '\xBF';
    Lines = 0;
    Dropped = 0;
    PutHeader(eventName);
}

void LogEnd() {
    if (!InEvent) return;
    InEvent = false;
    if (!Recording) return;
    Recording = false;
    char end[kEndReserve];
    const int written = Dropped ? std::snprintf(end, sizeof end, "=== koniec bloku (wierszy: %d, pominiętych: %d)\r\n",
                                                Lines, Dropped)
                                : std::snprintf(end, sizeof end, "=== koniec bloku (wierszy: %d)\r\n", Lines);
    if (written > 0 && written < kEndReserve) {
        std::memcpy(Block + Length, end, static_cast<size_t>(written));
        Length += written;
    }
    if (!WriteBlock()) FailurePending = true;
}

bool LogRecording() { return Recording; }

void LogLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AddLine(kBodyLimit, format, args);
    va_end(args);
}

void LogBulkLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AddLine(kBulkLimit, format, args);
    va_end(args);
}

void LogOpenLine() {
    if (Recording) OpenLine();
}

void LogPut(const char* format, ...) {
    if (!Recording) return;
    va_list args;
    va_start(args, format);
    PutFormatted(format, args);
    va_end(args);
}

void LogCloseLine() {
    if (Recording) CloseLine();
}

void LogMessage(const char* title, const char* text) {
    const bool ownBlock = !InEvent;
    if (ownBlock) LogBegin(kMessageEvent);
    if (Recording) {
        OpenLine();
        PutFormat("komunikat");
        if (title && *title) {
            PutFormat(" „");
            PutHostText(title);
            PutFormat("”");
        }
        PutFormat(": ");
        PutHostText(text);
        CloseLine();
    }
    if (ownBlock) LogEnd();
}

void LogTellFailure() {
    if (!FailurePending || FailureTold) return;
    FailureTold = true;
    char path[kPathSize];
    char text[kFailureText.size + kSettingTextSize];
    std::snprintf(text, sizeof text, kFailureText.c_str(), FailureShown(path));
    // The log's own box is not noted in the log, which cannot be written.
    HOST(52028)(kFailureTitle.c_str(), text, kFailureFlags);
}
