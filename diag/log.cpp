// The plug-in's log: one block of lines per event, built in a fixed buffer and
// appended to the file that the setting Dziennik names.
//
// The file is UTF-8 with a byte-order mark and CRLF line ends, which every
// Notepad reads as Unicode, so Polish letters show as they are; host texts are
// converted from the Mazovia code page. Each block goes to the file whole, by
// diag/log_file.cpp, which also bounds its size.
#include "diag/log.h"
#include "diag/log_file.h"
#include "diag/this_process.h"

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
inline constexpr char kEndStart[] = "=== koniec bloku ";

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

const char* FailureShown(char* path) {
    mazovia::FromWide(LogPath, path, kPathSize);
    return path[0] ? path : SettingValue;
}

// UTF-16 text as UTF-8; a surrogate (outside what a name here holds) as "?".
void PutWide(const wchar_t* text) {
    for (const wchar_t* c = text; *c; ++c) {
        const unsigned cp = static_cast<unsigned>(*c);
        if (cp >= 0xD800 && cp <= 0xDFFF)
            Put("?", 1);
        else if (cp >= 0x20)
            PutCodePoint(cp);
    }
}

void PutWideOrUnknown(const wchar_t* text) {
    if (text[0])
        PutWide(text);
    else
        Put("?", 1);
}

void PutHeader(const char* eventName) {
    const ThisProcess& who = WhoThisProcessIs();
    OpenLine();
    Put("=== ", 4);
    char stamp[kLogStampLength];
    PutLogStamp(stamp);
    Put(stamp, kLogStampLength);
    Put(" | komputer ", 12);
    PutWideOrUnknown(who.computer);
    PutFormat(" | użytkownik ");
    PutWideOrUnknown(who.user);
    if (who.sessionKnown)
        PutFormat(" | sesja %lu", static_cast<unsigned long>(who.session));
    else
        PutFormat(" | sesja ?");
    PutFormat(" | proces %lu | %s", static_cast<unsigned long>(who.process), eventName ? eventName : "");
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

namespace {
void EndBlock(bool keepFile);
}  // namespace

void LogEnd() { EndBlock(false); }

void LogEndKeepingFile() { EndBlock(true); }

namespace {
void EndBlock(bool keepFile) {
    if (!InEvent) return;
    InEvent = false;
    if (!Recording) return;
    Recording = false;
    // The end line's time is a placeholder until the append holds the file's
    // lock (diag/log_file.h): blocks lie in the file in the order of their ends.
    char end[kEndReserve];
    static_assert(sizeof kEndStart - 1 + kLogStampLength < kEndReserve / 2);
    std::memcpy(end, kEndStart, sizeof kEndStart - 1);
    const int stampAt = static_cast<int>(sizeof kEndStart - 1);
    std::memset(end + stampAt, '0', kLogStampLength);
    const int room = kEndReserve - stampAt - kLogStampLength;
    const int counted = Dropped ? std::snprintf(end + stampAt + kLogStampLength, static_cast<size_t>(room),
                                                " (wierszy: %d, pominiętych: %d)\r\n", Lines, Dropped)
                                : std::snprintf(end + stampAt + kLogStampLength, static_cast<size_t>(room),
                                                " (wierszy: %d)\r\n", Lines);
    int stampInBlock = -1;
    if (counted > 0 && counted < room) {
        const int written = stampAt + kLogStampLength + counted;
        std::memcpy(Block + Length, end, static_cast<size_t>(written));
        stampInBlock = Length + stampAt;
        Length += written;
    }
    if (!AppendLogBlock(LogPath, Block, Length, stampInBlock, keepFile)) FailurePending = true;
}
}  // namespace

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

void LogCountLeftOut(int lines) {
    if (Recording && lines > 0) Dropped += lines;
}

void LogOpenLine() {
    if (Recording) OpenLine();
}

void LogOpenBulkLine() {
    if (!Recording) return;
    OpenLine();
    LineLimit = kBulkLimit;
}

void LogPutHostText(const char* text) {
    if (Recording) PutHostText(text);
}

void LogPutWide(const wchar_t* text) {
    if (Recording && text) PutWide(text);
}

void LogPut(const char* format, ...) {
    if (!Recording) return;
    va_list args;
    va_start(args, format);
    PutFormatted(format, args);
    va_end(args);
}

void LogCloseLine() {
    if (!Recording) return;
    CloseLine();
    LineLimit = kBodyLimit;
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
