// The plug-in's log: one block of lines per event, built in a fixed buffer and
// appended to the file that the setting Dziennik names.
//
// The file is UTF-8 with a byte-order mark and CRLF line ends, which every
// Notepad reads as Unicode, so Polish letters show as they are; host texts are
// converted from the Mazovia code page. Each block goes to the file whole, by
// diag/log_file.cpp, which also bounds its size.
#include "diag/log.h"
#include "diag/log_file.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "approval/host_records.h"
#include "common/mazovia.h"
#include "frame/module_state.h"
#include "groups/groups.h"
#include "hostbind/host_entries.h"
#include "layoutcheck/size_check.h"

namespace {

inline constexpr char kLogKey[] = "Dziennik";
inline constexpr char kReadFormat[] = "%*s";
constexpr int kValueSize = MAX_PATH;  // the setting's value with its terminator
// The read goes into a buffer of the size every settings read of the plug-in
// has, so that a host that writes past the width still stays inside it.
constexpr int kTransferBufferSize = 1024;
constexpr int kPathSize = MAX_PATH;   // the file's full path with its terminator

constexpr int kBlockSize = 32 * 1024;
constexpr int kBomSize = 3;
constexpr int kEndReserve = 128;  // always left for the block's last line
constexpr int kBodyLimit = kBlockSize - kEndReserve;
// Lines that come by the hundred (the ticked lines of a long document) stop
// here, so that the facts after them still fit.
constexpr int kBulkLimit = kBodyLimit - 4096;
constexpr int kPieceSize = 256;   // one formatted piece of a line

inline constexpr auto kFailureTitle = "Uwaga"_mz;
inline constexpr auto kFailureText =
    "Nie mogę zapisać dziennika wtyczki do pliku:\n%s\n"
    "Wtyczka działa dalej, bez dziennika."_mz;
constexpr uint32_t kFailureFlags = 1;

// Between LogBegin and LogEnd, whether the log is on or off.
bool InEvent = false;
// The setting names a file for this event.
bool Wanted = false;
// The block being built: the log is on and its path is usable.
bool Recording = false;
// The first three bytes are kept for the byte-order mark of a new file.
char Block[kBlockSize];
int Length = 0;
int Lines = 0;
int Dropped = 0;  // lines that did not fit the block
int LineStart = 0;
bool LineTooLong = false;
int LineLimit = kBodyLimit;

// The setting as read for this block, and the full path it names.
char SettingValue[kValueSize] = {};
wchar_t LogPath[kPathSize] = {};
// The user has been told that the log cannot be written.
bool FailureTold = false;
// The host speaks the plug-in's interface version: only then is its settings
// entry called for the log.
bool HostInterfaceKnown = true;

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

__attribute__((format(printf, 1, 2))) void PutFormat(const char* format, ...) {
    char piece[kPieceSize];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (written < 0) return;
    Put(piece, written < kPieceSize ? written : kPieceSize - 1);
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

__attribute__((format(printf, 1, 2))) void AddLine(const char* format, ...) {
    if (!Recording) return;
    OpenLine();
    char piece[kPieceSize];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (written >= 0) Put(piece, written < kPieceSize ? written : kPieceSize - 1);
    CloseLine();
}

// ---- The setting and the file's path ----

// The setting's value, without surrounding blanks; false when the log is off
// (no value, an empty one, or a read that failed).
bool ReadSetting() {
    std::memset(SettingValue, 0, sizeof SettingValue);
    char value[kTransferBufferSize] = {};
    const int32_t result = TransferIniValue(kSettingsFile, kIniRead, kSettingsSection, kLogKey, kReadFormat,
                                            kValueSize - 1, value);
    if ((static_cast<uint32_t>(result) & 0xFFFF) != 0) return false;
    std::memcpy(SettingValue, value, kValueSize - 1);
    int end = static_cast<int>(std::strlen(SettingValue));
    while (end > 0 && SettingValue[end - 1] == ' ') SettingValue[--end] = '\0';
    int start = 0;
    while (SettingValue[start] == ' ') ++start;
    std::memmove(SettingValue, SettingValue + start, static_cast<size_t>(end - start + 1));
    return SettingValue[0] != '\0';
}

bool IsAbsolute(const char* path) {
    return path[0] == '\\' || path[0] == '/' || (path[0] != '\0' && path[1] == ':');
}

// The full path: the value as typed into the settings (the system's code
// page), beside the plug-in's own file when relative. False when it does not
// fit, with room for the suffixes.
bool BuildPath() {
    int length = IsAbsolute(SettingValue) ? 0 : PluginFolder(LogPath, kPathSize);
    wchar_t value[kPathSize];
    bool fits = MultiByteToWideChar(CP_ACP, 0, SettingValue, -1, value, kPathSize) > 0;
    for (const wchar_t* p = value; fits && *p; ++p) {
        fits = length + kLongestSuffix + 1 < kPathSize;
        if (fits) LogPath[length++] = *p;
    }
    LogPath[fits ? length : 0] = L'\0';
    return fits;
}

void TellFailureOnce() {
    if (FailureTold) return;
    FailureTold = true;
    char path[kPathSize];
    mazovia::FromWide(LogPath, path, kPathSize);
    char text[kFailureText.size + kPathSize];
    std::snprintf(text, sizeof text, kFailureText.c_str(), path[0] ? path : SettingValue);
    HOST(52028)(kFailureTitle.c_str(), text, kFailureFlags);
}

const char* EventName(LogEvent event) {
    switch (event) {
        case LogEvent::Setup: return "uruchomienie wtyczki";
        case LogEvent::Approval: return "zatwierdzanie dokumentu";
        case LogEvent::GroupDialog: return "wybór grup";
        case LogEvent::DeclinedHost: return "wtyczka nie pasuje do programu";
        case LogEvent::Message: return "komunikat wtyczki";
    }
    return "";
}

// The computer's name, asked once: the system's answer takes long.
wchar_t ComputerName[MAX_COMPUTERNAME_LENGTH + 1] = {};
bool ComputerNameAsked = false;

void PutHeader(LogEvent event) {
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
    PutFormat(" | proces %lu | %s", static_cast<unsigned long>(GetCurrentProcessId()), EventName(event));
    Put("\r\n", 2);
}

void PutMismatchRows() {
    for (const TableSizeCheck* node = SizeMismatchList; node; node = node->next) {
        if (node->hostRecordSize != 0)
            AddLine("tabela %s: rekord we wtyczce %d, w programie %d", node->name,
                    static_cast<int>(node->pluginRecordSize), static_cast<int>(node->hostRecordSize));
        else
            AddLine("tabela %s: rekord we wtyczce %d, w programie brak", node->name,
                    static_cast<int>(node->pluginRecordSize));
    }
}

}  // namespace

void LogForHostInterface(bool known) { HostInterfaceKnown = known; }

void LogBegin(LogEvent event) {
    if (InEvent) return;
    InEvent = true;
    Wanted = HostInterfaceKnown && ReadSetting();
    Recording = Wanted && BuildPath();
    if (!Recording) return;
    Length = kBomSize;
    Block[0] = '\xEF';
    Block[1] = '\xBB';
    Block[2] = '\xBF';
    Lines = 0;
    Dropped = 0;
    PutHeader(event);
}

void LogEnd() {
    if (!InEvent) return;
    InEvent = false;
    if (!Wanted) return;
    Wanted = false;
    // A value that names no usable path is a file that cannot be written.
    if (!Recording) {
        TellFailureOnce();
        return;
    }
    Recording = false;
    char end[kEndReserve];
    const int written = Dropped ? std::snprintf(end, sizeof end, "=== koniec bloku (wierszy: %d, pominiętych: %d)\r\n",
                                                Lines, Dropped)
                                : std::snprintf(end, sizeof end, "=== koniec bloku (wierszy: %d)\r\n", Lines);
    if (written > 0 && written < kEndReserve) {
        std::memcpy(Block + Length, end, static_cast<size_t>(written));
        Length += written;
    }
    if (!AppendLogBlock(LogPath, Block, Length)) TellFailureOnce();
}

void LogDocumentLines(int32_t count) { AddLine("wierszy dokumentu: %d", static_cast<int>(count)); }

void LogTickedLine(int32_t position, const uint8_t* line, std::size_t lineBytes) {
    if (!Recording || !line || lineBytes < LineRecord::kGroupNumber + 2) return;
    const int group = Field16<int16_t>(line, LineRecord::kGroupNumber);
    LineLimit = kBulkLimit;
    if (lineBytes < LineRecord::kSize)
        AddLine("wiersz zaznaczonej grupy: pozycja %d, grupa %d", static_cast<int>(position), group);
    else
        AddLine("wiersz zaznaczonej grupy: pozycja %d, grupa %d, identyfikacja %u %u %u", static_cast<int>(position),
            group, unsigned{Field16<uint16_t>(line, LineRecord::kIdentity1)},
            unsigned{Field16<uint16_t>(line, LineRecord::kIdentity2)},
            unsigned{Field16<uint16_t>(line, LineRecord::kIdentity3)});
    LineLimit = kBodyLimit;
}

void LogHostApproval(int32_t result) {
    AddLine("zatwierdzenie przez program: wynik %ld", static_cast<long>(result));
}

void LogReconciliation(int32_t ranToEnd) {
    AddLine(ranToEnd ? "uzgodnienie wierszy: wykonane do końca" : "uzgodnienie wierszy: przerwane");
}

void LogWarehouseSwitched(int32_t position, int16_t ownMode, bool written) {
    AddLine(written ? "magazyn na pozycji %d: własny tryb %d, ustawiono 2"
                    : "magazyn na pozycji %d: własny tryb %d, nie udało się zapisać 2",
            static_cast<int>(position), ownMode);
}

void LogWarehouseGivenBack(int32_t position, int16_t ownMode, bool written) {
    AddLine(written ? "magazyn na pozycji %d: oddano własny tryb %d"
                    : "magazyn na pozycji %d: nie udało się oddać własnego trybu %d",
            static_cast<int>(position), ownMode);
}

void LogJournalStored(int32_t warehouses) {
    AddLine("zapis trybów magazynów przechowany (magazynów: %d)", static_cast<int>(warehouses));
}

void LogJournalCleared() { AddLine("zapis trybów magazynów usunięty"); }

void LogRecovery(int32_t restored) {
    if (restored < 0)
        AddLine("przywracanie po przerwanym zatwierdzaniu: nie otwarto pliku magazynów");
    else
        AddLine("przywracanie po przerwanym zatwierdzaniu: oddano trybów: %d", static_cast<int>(restored));
}

void LogLockWaited(uint32_t milliseconds) {
    AddLine("oczekiwanie na zatwierdzanie na innym stanowisku: %lu ms", static_cast<unsigned long>(milliseconds));
}

void LogHookInstalled(bool installed) {
    if (installed) {
        AddLine("przejęcie obsługi tabeli Tspr_dok: tak");
        return;
    }
    AddLine("przejęcie obsługi tabeli Tspr_dok: nie");
    PutMismatchRows();
}

void LogGroupSelection(bool saved, int32_t dialogResult) {
    if (!Recording) return;
    if (!saved) {
        AddLine("okno zamknięte bez OK (wynik 0x%04X): wybór nie zapisany",
                static_cast<unsigned>(dialogResult) & 0xFFFF);
        return;
    }
    OpenLine();
    PutFormat("zapisany wybór grup:");
    bool any = false;
    for (int g = 0; g < kGroupCount; ++g) {
        if (GroupMinusFlags[g] != 1) continue;
        PutFormat(any ? ", %d" : " %d", g);
        any = true;
    }
    if (!any) PutFormat(" żadna");
    CloseLine();
}

void LogDeclinedHost(int32_t interfaceVersion) {
    LogBegin(LogEvent::DeclinedHost);
    AddLine("wersja interfejsu programu: %ld (wtyczka wymaga 112)", static_cast<long>(interfaceVersion));
    PutMismatchRows();
    LogEnd();
}

void LogMessage(const char* title, const char* text) {
    const bool ownBlock = !InEvent;
    if (ownBlock) LogBegin(LogEvent::Message);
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

int32_t ShowHostMessage(const char* title, const char* text, uint32_t flags) {
    LogMessage(title, text);
    return HOST(52028)(title, text, flags);
}
