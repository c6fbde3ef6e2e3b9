// The approval lock and the journal of the warehouse modes that the override
// replaced.
//
// Every host process that works on the same data takes one lock for the whole
// approval sequence (override, the host's handler, restore, reconciliation) and
// for the recovery at set-up: a lock file, MinusGrupy.lck, opened with no
// sharing. Another process that opens it meanwhile is refused by the system, on
// one machine (terminal-server sessions too) and across machines on a shared
// folder; a process that dies has its handle closed by the system. The folder
// is the one named by Katalog_wspolny in [Parvolen] of wtyczki.ini, or the
// plug-in's own folder when that is not set. An approval waits for the lock
// for Blokada_czekaj seconds (30 when not set; 0 does not wait), and without
// it approves with no override.
//
// The journal lives in the lock file itself, so whoever takes the lock finds
// what the last holder left. Stored form:
//
//   MinusGrupy blokada 1\r\n                          header, 23 bytes
//   PP MMMM FFFFFFFF CCCCCCCC S\r\n                     one line per saved mode, 29 bytes
//
//   PP        position in the warehouse file, two decimal digits (00 to 99)
//   MMMM      the warehouse's own 16-bit mode, four hexadecimal digits
//   FFFFFFFF  fingerprint of the record: FNV-1a 32 over its bytes but the mode
//   CCCCCCCC  FNV-1a 32 over the first 16 bytes of the line (PP to FFFFFFFF)
//   S         1: still to be given back; 0: given back
//
// The override appends a line for a warehouse after reading its record and
// before storing mode 2 in it; the restore overwrites S with 0 once the mode is
// back; when nothing is left to give back the file is cut to nothing. So the
// file always holds what is still to be given back. A holder that finds lines
// still to be given back recovers them first: a mode goes back only to a record
// that still takes part, still carries mode 2, and whose fingerprint matches.
//
// An earlier version kept its journal in wtyczki.ini (Parvolen, Magazyny_zapis:
// "1:" and six hexadecimal digits per position, two for the position and four
// for the mode). Such a value is recovered once at set-up, when the whole value
// is well-formed, and then cleared.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "approval/approval.h"
#include "approval/host_records.h"
#include "common/mazovia.h"
#include "diag/log.h"
#include "frame/module_state.h"
#include "groups/groups.h"
#include "hostbind/host_entries.h"

namespace {

// ---- Settings ----
inline constexpr char kFolderKey[] = "Katalog_wspolny";
inline constexpr char kWaitKey[] = "Blokada_czekaj";
inline constexpr char kLegacyKey[] = "Magazyny_zapis";
inline constexpr char kReadFormat[] = "%*s";
inline constexpr char kLockFileName[] = "MinusGrupy.lck";
constexpr int kTransferBufferSize = 1024;
constexpr DWORD kDefaultWaitSeconds = 30;
constexpr DWORD kLongestWaitSeconds = 3600;
constexpr DWORD kRetryMilliseconds = 50;

// ---- Messages ----
inline constexpr auto kTitle = "Uwaga"_mz;
constexpr uint32_t kBoxFlags = 1;
constexpr uint32_t kPassingFlags = 512;
inline constexpr auto kWaiting = "Trwa zatwierdzanie dokumentu na innym stanowisku.\nProszę czekać!"_mz;
inline constexpr auto kRecovered =
    "Poprzednie zatwierdzanie dokumentu zostało przerwane.\n"
    "Przywrócono magazynom ich własne tryby stanów ujemnych.\n"
    "Liczba magazynów: %d"_mz;
inline constexpr auto kRecoveryFailed =
    "Poprzednie zatwierdzanie dokumentu zostało przerwane, a nie wszystkim\n"
    "magazynom udało się przywrócić ich własne tryby stanów ujemnych.\n"
    "Nastąpi ponowna próba przy następnym zatwierdzaniu lub uruchomieniu."_mz;
inline constexpr auto kDropped =
    "Poprzednie zatwierdzanie dokumentu zostało przerwane, ale części zapisanych\n"
    "trybów stanów ujemnych nie da się przypisać magazynom: plik magazynów\n"
    "zmienił się od tamtej pory albo zapis jest uszkodzony. Pominięto je.\n"
    "Liczba pominiętych: %d"_mz;
inline constexpr auto kLegacyUnreadable =
    "Wartość Magazyny_zapis w pliku wtyczki.ini jest nieczytelna.\n"
    "Usunięto ją bez przywracania trybów stanów ujemnych magazynów."_mz;
inline constexpr auto kJournalUnreadable =
    "Plik %s\nnie jest plikiem blokady tej wersji wtyczki. Sprawdź tryby stanów ujemnych\n"
    "magazynów i usuń ten plik."_mz;
inline constexpr auto kLockUnavailable = "Nie mogę otworzyć pliku blokady:\n%s"_mz;
inline constexpr auto kLockTimeout = "Inne stanowisko zbyt długo zatwierdza dokument."_mz;
inline constexpr auto kJournalWriteFailed =
    "Nie mogę zapisać trybów magazynów w pliku %s.\n"
    "Nie wszystkie magazyny dopuściły stany ujemne: pozycje wybranych grup\n"
    "mogły zostać ograniczone do stanu magazynu."_mz;
inline constexpr auto kWithoutOverride =
    "Dokument zatwierdzono bez stanów ujemnych: pozycje wybranych grup\n"
    "ograniczono do stanu magazynu."_mz;
inline constexpr auto kUntilAvailable =
    "Dopóki nie będzie dostępny, dokumenty będą zatwierdzane bez stanów ujemnych."_mz;

// ---- Stored form ----
inline constexpr char kHeader[] = "MinusGrupy blokada 1\r\n";
constexpr DWORD kHeaderLength = sizeof kHeader - 1;
constexpr DWORD kLineLength = 29;
constexpr DWORD kCheckedLength = 16;  // position, mode and fingerprint with their separators
constexpr DWORD kStateAt = 26;
constexpr char kStillToGiveBack = '1';
constexpr char kGivenBack = '0';
// What this version can have written: the header and one line per position.
constexpr DWORD kLongestJournal = kHeaderLength + kSavedModeCount * kLineLength + kLineLength;
static_assert(kLongestJournal < 4096);

constexpr uint32_t kFnvBasis = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr char kHex[] = "0123456789ABCDEF";

// ---- State ----
wchar_t LockPath[MAX_PATH] = {};  // empty: no usable lock file
char LockPathShown[MAX_PATH] = {};  // the same in Mazovia, for the messages
DWORD WaitMilliseconds = kDefaultWaitSeconds * 1000;
HANDLE Lock = INVALID_HANDLE_VALUE;
DWORD JournalSize = 0;     // bytes in the lock file
bool JournalBroken = false;  // a write of the journal failed while the lock is held

enum : uint8_t { kNone, kPending, kDone };
// The mode each warehouse at positions 0 to 99 had before the override that
// saved it, and where it stands: still to be given back (kPending) or not.
struct SavedMode {
    int16_t mode;
    uint8_t state;
    bool fingerprinted;  // false for a mode taken from the earlier version's value
    bool seen;           // the running recovery read the record
    uint32_t fingerprint;
    DWORD line;  // offset of its line in the lock file
};
SavedMode SavedWarehouseModes[kSavedModeCount] = {};
int PendingCount = 0;

// What to tell the user once the lock is released.
struct Notices {
    int recovered;
    int dropped;
    bool notAll;
    bool legacyUnreadable;
    bool journalUnreadable;
    bool lockUnavailable;
    bool lockTimeout;
    bool writeFailed;
};
Notices Told = {};

uint32_t Fnv(uint32_t hash, const uint8_t* bytes, DWORD length) {
    for (DWORD i = 0; i < length; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
    return hash;
}

// The record's bytes but its mode, as far as the descriptor's record size
// says the buffer reaches and no further than a warehouse record.
uint32_t Fingerprint(const uint8_t* record, int32_t recordSize) {
    int32_t length = recordSize < 0 ? 0 : recordSize;
    if (length > static_cast<int32_t>(WarehouseRecord::kSize)) length = WarehouseRecord::kSize;
    constexpr int32_t mode = WarehouseRecord::kNegativeStockMode;
    uint32_t hash = Fnv(kFnvBasis, record, static_cast<DWORD>(length < mode ? length : mode));
    if (length > mode + 2) hash = Fnv(hash, record + mode + 2, static_cast<DWORD>(length - mode - 2));
    return hash;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void PutHex(char* out, uint32_t value, int digits) {
    for (int k = digits - 1; k >= 0; --k, value >>= 4) out[k] = kHex[value & 0xF];
}

// digits hexadecimal digits, or false.
bool GetHex(const char* in, int digits, uint32_t* value) {
    *value = 0;
    for (int k = 0; k < digits; ++k) {
        const int v = HexValue(in[k]);
        if (v < 0) return false;
        *value = *value << 4 | static_cast<uint32_t>(v);
    }
    return true;
}

void ForgetSavedModes() {
    for (SavedMode& saved : SavedWarehouseModes) saved = SavedMode{};
    PendingCount = 0;
}

void Take(int position, int16_t mode, bool fingerprinted, uint32_t fingerprint, DWORD line) {
    SavedWarehouseModes[position] = SavedMode{mode, kPending, fingerprinted, false, fingerprint, line};
    ++PendingCount;
}

// ---- The lock file ----

bool WriteAt(DWORD offset, const char* bytes, DWORD length) {
    DWORD written = 0;
    return SetFilePointer(Lock, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == offset &&
           WriteFile(Lock, bytes, length, &written, nullptr) && written == length;
}

bool CutJournal() {
    if (SetFilePointer(Lock, 0, nullptr, FILE_BEGIN) != 0 || !SetEndOfFile(Lock)) return false;
    JournalSize = 0;
    return true;
}

enum class LockTry { Taken, Busy, Unavailable };

LockTry TryLock() {
    // A handle still open here belongs to an approval of this process that
    // never came back (the host went on after a failure inside it): closing
    // it lets this process, and every other, take the lock and recover what
    // that approval left in the journal.
    ReleaseApprovalLock();
    if (!LockPath[0]) return LockTry::Unavailable;
    const HANDLE file = CreateFileW(LockPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        Lock = file;
        JournalSize = 0;
        JournalBroken = false;
        ForgetSavedModes();
        return LockTry::Taken;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? LockTry::Busy : LockTry::Unavailable;
}

// One line of the stored form: its mode still to be given back is taken,
// unless the line is damaged or its position was taken already.
bool ReadLine(const char* line, DWORD offset) {
    uint32_t mode = 0, fingerprint = 0, check = 0;
    const bool shaped = line[0] >= '0' && line[0] <= '9' && line[1] >= '0' && line[1] <= '9' && line[2] == ' ' &&
                        GetHex(line + 3, 4, &mode) && line[7] == ' ' && GetHex(line + 8, 8, &fingerprint) &&
                        line[16] == ' ' && GetHex(line + 17, 8, &check) && line[25] == ' ' &&
                        (line[kStateAt] == kStillToGiveBack || line[kStateAt] == kGivenBack) && line[27] == '\r' &&
                        line[28] == '\n';
    if (!shaped || check != Fnv(kFnvBasis, reinterpret_cast<const uint8_t*>(line), kCheckedLength)) return false;
    if (line[kStateAt] == kGivenBack) return true;
    const int position = (line[0] - '0') * 10 + (line[1] - '0');
    if (SavedWarehouseModes[position].state != kNone) return false;
    Take(position, static_cast<int16_t>(mode), true, fingerprint, offset);
    return true;
}

// Reads what the last holder left. False when the file is not a journal that
// this version wrote: it is then left as it is.
bool ReadJournal() {
    char text[4096];
    const DWORD size = GetFileSize(Lock, nullptr);
    if (size == 0) return true;
    DWORD read = 0;
    if (size == INVALID_FILE_SIZE || size > kLongestJournal || SetFilePointer(Lock, 0, nullptr, FILE_BEGIN) != 0 ||
        !ReadFile(Lock, text, size, &read, nullptr) || read != size)
        return false;
    JournalSize = size;
    if (size < kHeaderLength && std::memcmp(text, kHeader, size) == 0) return true;  // a header cut short
    if (size < kHeaderLength || std::memcmp(text, kHeader, kHeaderLength) != 0) return false;
    // A line cut short at the end is a write that never finished, and the
    // record write that follows it never came: it holds nothing.
    for (DWORD at = kHeaderLength; at + kLineLength <= size; at += kLineLength)
        if (!ReadLine(text + at, at)) ++Told.dropped;
    return true;
}

// After a pass: with nothing left to give back, the journal is cut to nothing.
void CutWhenSettled() {
    if (PendingCount != 0 || JournalSize == 0) return;
    if (CutJournal())
        LogJournalCleared();
    else
        JournalBroken = true;
}

void Settle(int position) {
    SavedMode& saved = SavedWarehouseModes[position];
    if (saved.state != kPending) return;
    saved.state = kDone;
    --PendingCount;
    static const char kMark = kGivenBack;
    if (saved.fingerprinted && !WriteAt(saved.line + kStateAt, &kMark, 1)) JournalBroken = true;
}

// Gives back what the saved modes still hold, then drops what belongs to no
// record the file holds. Returns false when something is left to give back.
bool RecoverPending() {
    if (PendingCount == 0) {
        CutWhenSettled();
        return true;
    }
    int32_t recordCount = 0;
    const int32_t restored = RecoverWarehouseModes(&recordCount);
    LogRecovery(restored);
    if (restored > 0) Told.recovered += restored;
    if (restored >= 0)
        for (int i = 0; i < kSavedModeCount; ++i) {
            if (SavedWarehouseModes[i].state != kPending || SavedWarehouseModes[i].seen || i < recordCount) continue;
            ++Told.dropped;
            Settle(i);
        }
    CutWhenSettled();
    if (PendingCount == 0) return true;
    Told.notAll = true;
    return false;
}

// ---- The earlier version's value ----

void WriteLegacy(const char* text) {
    // The text is made of the prefix and hexadecimal digits only, or empty,
    // so handing it over as the value's format is safe.
    TransferIniValue(kSettingsFile, kIniWrite, kSettingsSection, kLegacyKey, text);
}

// A well-formed value: "1:" and one or more groups of six hexadecimal digits,
// each position below 100 and none twice.
bool ReadLegacy(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length < 8 || text[0] != '1' || text[1] != ':' || (length - 2) % 6 != 0) return false;
    for (std::size_t at = 2; at < length; at += 6) {
        uint32_t position = 0, mode = 0;
        if (!GetHex(text + at, 2, &position) || !GetHex(text + at + 2, 4, &mode)) return false;
        if (position >= kSavedModeCount || SavedWarehouseModes[position].state != kNone) return false;
        Take(static_cast<int>(position), static_cast<int16_t>(mode), false, 0, 0);
    }
    return true;
}

void RecoverLegacy() {
    // The lock file's own recovery is done with the positions it read.
    ForgetSavedModes();
    char text[kTransferBufferSize] = {};
    const int32_t result = TransferIniValue(kSettingsFile, kIniRead, kSettingsSection, kLegacyKey, kReadFormat,
                                            kTransferBufferSize - 1, text);
    text[kTransferBufferSize - 1] = '\0';
    if ((result & 0xFFFF) != 0 || text[0] == '\0') return;
    if (!ReadLegacy(text)) {
        ForgetSavedModes();
        WriteLegacy("");
        Told.legacyUnreadable = true;
        return;
    }
    RecoverPending();
    // What could not be given back stays stored, in the same form.
    int length = 0;
    text[length++] = '1';
    text[length++] = ':';
    for (int i = 0; i < kSavedModeCount; ++i) {
        if (SavedWarehouseModes[i].state != kPending) continue;
        PutHex(text + length, static_cast<uint32_t>(i), 2);
        PutHex(text + length + 2, static_cast<uint16_t>(SavedWarehouseModes[i].mode), 4);
        length += 6;
    }
    text[length] = '\0';
    WriteLegacy(PendingCount == 0 ? "" : text);
    ForgetSavedModes();
}

// ---- Telling the user ----

void Tell(const char* format, const char* value, const char* tail) {
    char text[kTransferBufferSize];
    int length = std::snprintf(text, sizeof text, format, value);
    if (length < 0) length = 0;
    if (tail && length + 2 < static_cast<int>(sizeof text))
        std::snprintf(text + length, sizeof text - static_cast<std::size_t>(length), "\n%s", tail);
    ShowHostMessage(kTitle.c_str(), text, kBoxFlags);
}

void TellCount(const char* format, int count) {
    char text[kTransferBufferSize];
    std::snprintf(text, sizeof text, format, count);
    ShowHostMessage(kTitle.c_str(), text, kBoxFlags);
}

void ShowNotices(bool approval) {
    const Notices told = Told;
    Told = Notices{};
    const char* withoutOverride = approval ? kWithoutOverride.c_str() : nullptr;
    if (told.recovered > 0) TellCount(kRecovered.c_str(), told.recovered);
    if (told.dropped > 0) TellCount(kDropped.c_str(), told.dropped);
    if (told.notAll) Tell(kRecoveryFailed.c_str(), nullptr, withoutOverride);
    if (told.legacyUnreadable) Tell(kLegacyUnreadable.c_str(), nullptr, nullptr);
    if (told.journalUnreadable) Tell(kJournalUnreadable.c_str(), LockPathShown, withoutOverride);
    if (told.lockUnavailable)
        Tell(kLockUnavailable.c_str(), LockPathShown, approval ? kWithoutOverride.c_str() : kUntilAvailable.c_str());
    if (told.lockTimeout) Tell(kLockTimeout.c_str(), nullptr, withoutOverride);
    if (told.writeFailed) Tell(kJournalWriteFailed.c_str(), LockPathShown, nullptr);
}

// Where the lock file lives, and how long an approval waits for it.
void ReadLockSettings() {
    char folder[kTransferBufferSize] = {};
    int32_t result = TransferIniValue(kSettingsFile, kIniRead, kSettingsSection, kFolderKey, kReadFormat,
                                      kTransferBufferSize - 1, folder);
    folder[kTransferBufferSize - 1] = '\0';
    // The folder as typed into the settings (the system's code page), or the
    // plug-in's own folder; the path is kept in UTF-16 so that any folder works.
    wchar_t path[MAX_PATH] = {};
    int length = 0;
    if ((result & 0xFFFF) == 0 && folder[0] != '\0') {
        // A relative folder lies beside the plug-in's file, as the log's path
        // does, not in whatever folder the program happens to be working in.
        const bool absolute = folder[0] == '\\' || folder[0] == '/' || folder[1] == ':';
        const int base = absolute ? 0 : PluginFolder(path, MAX_PATH);
        const int added = MultiByteToWideChar(CP_ACP, 0, folder, -1, path + base, MAX_PATH - base);
        length = added > 0 && (absolute || base > 0) ? base + added - 1 : 0;
    } else {
        length = PluginFolder(path, MAX_PATH);
    }
    LockPath[0] = L'\0';
    const bool separated = length > 0 && (path[length - 1] == L'\\' || path[length - 1] == L'/');
    constexpr int kNameLength = sizeof kLockFileName - 1;
    if (length > 0 && length + 1 + kNameLength < MAX_PATH) {
        std::memcpy(LockPath, path, static_cast<std::size_t>(length) * sizeof(wchar_t));
        if (!separated) LockPath[length++] = L'\\';
        for (int i = 0; i <= kNameLength; ++i) LockPath[length + i] = static_cast<wchar_t>(kLockFileName[i]);
    }
    mazovia::FromWide(LockPath, LockPathShown, MAX_PATH);

    char wait[16] = {};
    result = TransferIniValue(kSettingsFile, kIniRead, kSettingsSection, kWaitKey, kReadFormat,
                              static_cast<int>(sizeof wait) - 1, wait);
    wait[sizeof wait - 1] = '\0';
    DWORD seconds = 0;
    bool number = (result & 0xFFFF) == 0 && wait[0] != '\0';
    for (const char* p = wait; number && *p; ++p) {
        number = *p >= '0' && *p <= '9';
        if (number) seconds = seconds * 10 + static_cast<DWORD>(*p - '0');
        if (seconds > kLongestWaitSeconds) seconds = kLongestWaitSeconds;
    }
    WaitMilliseconds = (number ? seconds : kDefaultWaitSeconds) * 1000;
}

}  // namespace

// ---- The approval's side ----

bool TakeApprovalLock() {
    const DWORD start = GetTickCount();
    bool shown = false;
    for (;;) {
        const LockTry got = TryLock();
        if (got == LockTry::Taken) {
            if (shown) LogLockWaited(GetTickCount() - start);
            return true;
        }
        if (got == LockTry::Unavailable) {
            Told.lockUnavailable = true;
            return false;
        }
        if (GetTickCount() - start >= WaitMilliseconds) {
            LogLockWaited(GetTickCount() - start);
            Told.lockTimeout = true;
            return false;
        }
        if (!shown) ShowHostMessage(kTitle.c_str(), kWaiting.c_str(), kPassingFlags);
        shown = true;
        Sleep(kRetryMilliseconds);
    }
}

bool JournalReadyForOverride() {
    if (!ReadJournal()) {
        Told.journalUnreadable = true;
        return false;
    }
    if (!RecoverPending()) return false;
    if (JournalBroken) {
        Told.writeFailed = true;
        return false;
    }
    return true;
}

void FlushJournal() {
    if (Lock == INVALID_HANDLE_VALUE || JournalSize == 0) return;
    FlushFileBuffers(Lock);
    LogJournalStored(PendingCount);
}

void ReleaseApprovalLock() {
    if (Lock == INVALID_HANDLE_VALUE) return;
    CloseHandle(Lock);
    Lock = INVALID_HANDLE_VALUE;
    ForgetSavedModes();
}

void ShowApprovalNotices() { ShowNotices(true); }

void RecoverAtSetUp() {
    ReadLockSettings();
    const LockTry got = TryLock();
    // Another process holds the lock: the recovery is its business, or a later start's.
    if (got == LockTry::Busy) return;
    if (got == LockTry::Unavailable) {
        Told.lockUnavailable = true;
    } else if (!ReadJournal()) {
        Told.journalUnreadable = true;
    } else if (RecoverPending()) {
        RecoverLegacy();
    }
    ReleaseApprovalLock();
    ShowNotices(false);
}

// ---- The passes' side ----

bool SaveWarehouseMode(int position, const uint8_t* record, int32_t recordSize) {
    if (Lock == INVALID_HANDLE_VALUE || JournalBroken || position < 0 || position >= kSavedModeCount) return false;
    const int16_t mode = Field16<int16_t>(record, WarehouseRecord::kNegativeStockMode);
    const uint32_t fingerprint = Fingerprint(record, recordSize);
    char text[kHeaderLength + kLineLength];
    DWORD length = 0;
    if (JournalSize == 0) {
        std::memcpy(text, kHeader, kHeaderLength);
        length = kHeaderLength;
    }
    char* line = text + length;
    line[0] = static_cast<char>('0' + position / 10);
    line[1] = static_cast<char>('0' + position % 10);
    line[2] = ' ';
    PutHex(line + 3, static_cast<uint16_t>(mode), 4);
    line[7] = ' ';
    PutHex(line + 8, fingerprint, 8);
    line[16] = ' ';
    PutHex(line + 17, Fnv(kFnvBasis, reinterpret_cast<const uint8_t*>(line), kCheckedLength), 8);
    line[25] = ' ';
    line[kStateAt] = kStillToGiveBack;
    line[27] = '\r';
    line[28] = '\n';
    length += kLineLength;
    if (!WriteAt(JournalSize, text, length)) {
        JournalBroken = true;
        Told.writeFailed = true;
        return false;
    }
    Take(position, mode, true, fingerprint, JournalSize + length - kLineLength);
    JournalSize += length;
    return true;
}

bool ModeToGiveBack(int position, int16_t* mode) {
    if (position < 0 || position >= kSavedModeCount || SavedWarehouseModes[position].state != kPending) return false;
    *mode = SavedWarehouseModes[position].mode;
    return true;
}

bool ModeToRecover(int position, const uint8_t* record, int32_t recordSize, int16_t* mode) {
    if (position < 0 || position >= kSavedModeCount) return false;
    SavedMode& saved = SavedWarehouseModes[position];
    if (saved.state != kPending) return false;
    saved.seen = true;
    // A record someone has changed since the interrupted approval, or that no
    // longer takes part, is theirs now; a warehouse whose own mode is 2 has
    // nothing to get back.
    if (record[WarehouseRecord::kTakesPart] == 0 ||
        Field16<int16_t>(record, WarehouseRecord::kNegativeStockMode) != WarehouseRecord::kNegativeStockAllowed ||
        saved.mode == WarehouseRecord::kNegativeStockAllowed) {
        Settle(position);
        return false;
    }
    // A record at mode 2 that is not the one the mode was saved from.
    if (saved.fingerprinted && saved.fingerprint != Fingerprint(record, recordSize)) {
        ++Told.dropped;
        Settle(position);
        return false;
    }
    *mode = saved.mode;
    return true;
}

void ModeGivenBack(int position) {
    if (position >= 0 && position < kSavedModeCount) Settle(position);
}

bool ModesLeftToGiveBack() { return PendingCount > 0; }

void JournalAfterRestore() { CutWhenSettled(); }
