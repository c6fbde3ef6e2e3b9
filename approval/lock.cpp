// The approval lock: a byte-range lock on MinusGrupy.lck.
//
// Every host process that works on the same data opens the lock file shared
// and locks one byte far past its content, for the whole approval sequence and
// for the recovery at set-up. The system refuses the same byte to every other
// handle, on one machine (terminal-server sessions too) and across machines on
// a shared folder, and releases it when the process ends however it ends. The
// bytes before it stay readable, so a waiting process reads there who holds
// the lock and since when.
//
// A waiter learns of a release on this machine at once: the holder sets a
// named event of the lock file as it gives the lock back, which wakes a
// waiter; every waiter still tries the byte at its poll, for holders on other
// machines and for one that died. The byte decides; the event only wakes.
//
// Waiters queue in the lock file, so that every machine sees them: while it
// waits, a waiter holds a shared lock on the waiters' byte and an exclusive
// one on a slot of a ring of bytes, the one after the last slot held when it
// came. Only the head of the queue (the waiter whose slot follows a free one)
// tries the lock. An approval that finds the waiters' byte held queues behind
// them before it tries at all, so a holder that approves again right after
// its release lets a waiter on another machine, which no release signal
// reaches, take its turn. These bytes lie past the content, below the lock's
// byte; earlier versions neither lock nor test them.
//
// A file that cannot be opened shared at all is kept open without sharing by
// another program: a workstation of 1.0.0, or no workstation at all (a
// backup, an antivirus, a file left open on a server). The wait says which
// file, and after its first reminder what to check.
//
// The lock file lies in the folder named by Katalog_wspolny in [Parvolen] of
// wtyczki.ini; by default in the folder of the warehouse file the host names,
// which every process on those data shares, ordinary users write to, and each
// set of data has its own; failing that, beside the plug-in.
//
// The host hands the warehouse file's name in bytes of its own code page: the
// system's ANSI one, or the Mazovia one in which it shows its texts. The name
// is read in the first of the two that names an existing file, ANSI first,
// and the plug-in goes on with it in UTF-16.
#include "approval/lock.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "approval/approval_log.h"
#include "approval/fnv.h"
#include "approval/notices.h"
#include "common/mazovia.h"
#include "hostbind/host_entries.h"
#include "hostbind/host_records.h"
#include "hostbind/message.h"
#include "hostbind/module_state.h"
#include "hostbind/settings.h"

namespace {

inline constexpr char kFolderKey[] = "Katalog_wspolny";
inline constexpr char kReminderKey[] = "Blokada_czekaj";
inline constexpr wchar_t kLockFileName[] = L"MinusGrupy.lck";
constexpr DWORD kDefaultReminderSeconds = 30;
constexpr DWORD kLongestReminderSeconds = 3600;
// A waiter tries the lock at half of this process's last hold of it, within
// these bounds (the longest before its first hold): a holder on another
// machine, whose release no signal reports, is followed within a fraction of
// a hold, and a waiter tries about twice per hold it waits through, whatever
// the holds last. A release on this machine wakes a waiter at once.
constexpr DWORD kRetryMilliseconds = 50;
constexpr DWORD kShortestRetryMilliseconds = 5;
// A waiter that is not at the head of the queue still tries this often.
constexpr DWORD kQueueBypassMilliseconds = 1000;
constexpr int kFileNameBufferSize = 260;
// The locked byte: far past anything the file holds, so the content stays readable.
constexpr DWORD kLockedByte = 0x7FFFFFF0;
// The waiters' range. Every waiter holds a shared lock on the waiters' byte
// while it waits, and an exclusive one on a slot of the queue, a ring of
// bytes that it takes in the order of arrival.
constexpr DWORD kWaitersByte = 0x7FFFFFE0;
constexpr DWORD kQueueStart = 0x7FFFFF80;
constexpr int kQueueSlots = 64;
constexpr int kShownSize = 1024;

inline constexpr auto kTitle = "Uwaga"_mz;
constexpr uint32_t kPassingFlags = 512;
inline constexpr auto kWaiting =
    "Trwa zatwierdzanie dokumentu na innym stanowisku\n(%s).\nProszę czekać!"_mz;
inline constexpr auto kStillWaiting =
    "Nadal trwa zatwierdzanie dokumentu na innym stanowisku\n(%s).\n"
    "To zatwierdzanie ruszy samo, gdy tamto się skończy. Jeśli na tamtym stanowisku\n"
    "jest otwarte okno z komunikatem, zamknij je tam: do tego czasu tamto\n"
    "zatwierdzanie się nie skończy. Jeśli program tam nie odpowiada, zamknij go:\n"
    "blokada zwolni się razem z nim."_mz;
inline constexpr auto kHolderUnknown = "nie udało się odczytać, które to stanowisko"_mz;
// The lock file cannot be opened shared: another program keeps it open without sharing.
inline constexpr auto kKeptShut =
    "Plik blokady jest otwarty na wyłączność przez inny program: przez stanowisko\n"
    "z wtyczką w wersji 1.0.0, które tak zatwierdza dokument, albo przez program,\n"
    "który nie jest stanowiskiem. Proszę czekać!"_mz;
inline constexpr auto kStillKeptShut =
    "Plik blokady\n%s\njest nadal otwarty na wyłączność przez inny program, więc zatwierdzanie czeka.\n"
    "Stanowisko z wtyczką w wersji 1.0.0 otwiera go tak tylko na czas zatwierdzania.\n"
    "Jeśli żadne stanowisko tych danych nie ma wersji 1.0.0, trzyma go inny program:\n"
    "sprawdź program do kopii zapasowych i program antywirusowy (niech pomijają ten\n"
    "plik) oraz pliki otwarte na serwerze: plik mógł tam zostać otwarty. To\n"
    "zatwierdzanie ruszy samo, gdy plik zostanie zamknięty."_mz;
// At set-up: the host names no warehouse file that exists, so the lock file lies beside the plug-in.
inline constexpr auto kNoDataFile =
    "Nie ma pliku magazynów, który podał program:\n%s\n"
    "Plik blokady leży więc obok wtyczki:\n%s\n"
    "Stanowiska z wtyczką w innym folderze nie czekają na zatwierdzanie\n"
    "na tym stanowisku. Wpisz folder danych jako Katalog_wspolny\n"
    "w pliku wtyczki.ini."_mz;
inline constexpr auto kNoName = "(program nie podał nazwy)"_mz;

wchar_t LockPath[MAX_PATH] = {};  // empty: no usable lock file
char LockShown[kShownSize] = {};  // the path in Mazovia, also when too long to use
bool BesideTheData = false;
bool BesideThePlugin = false;  // for want of a warehouse file that exists
DWORD ReminderMilliseconds = kDefaultReminderSeconds * 1000;
wchar_t DataFile[MAX_PATH] = {};  // the warehouse file's full path; "" when none is known
char DataFileAnsi[kFileNameBufferSize] = {};  // the same in the ANSI code page; "" where it cannot write it
DataNameReading DataReading = DataNameReading::None;
// The name as the host handed it, read in each code page (a full path where
// it has one; "" where it reads as none), and for messages in Mazovia (its
// ANSI reading, else its Mazovia one).
wchar_t DataNameRead[2][MAX_PATH] = {};
char DataNameShown[kShownSize] = {};
uint32_t DataTag = 0;
char Holder[kHolderLength] = {};  // who this process is, UTF-8
HANDLE Lock = INVALID_HANDLE_VALUE;
// The release signal: a named auto-reset event of this lock file (by the
// file's identity, the same through any path to it) that a holder sets when it gives the lock back, so that one
// waiter on this machine wakes at once. Null when the system gave none (a
// user of another session who may not open it): then waiters only poll.
HANDLE Released = nullptr;
// The lock path the signal was sought for: the file's identity is learnt once
// per path, as asking the system for a volume's serial number is slow (under
// Wine about 0.8 ms, more than the rest of the lock together).
wchar_t SignalPath[MAX_PATH] = {};
// This process gave the lock back since it last took it.
bool GaveBack = false;
// When this process took the lock (GetTickCount), and how often it tries the
// lock while it waits.
DWORD TakenAt = 0;
DWORD RetryMilliseconds = kRetryMilliseconds;

void AppendShown(const char* ansi) {
    wchar_t wide[kShownSize];
    if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, kShownSize) <= 0) return;
    const std::size_t used = std::strlen(LockShown);
    mazovia::FromWide(wide, LockShown + used, static_cast<int>(kShownSize - used));
}

// A tag of a full path, in capitals: the data's tag where their file cannot be opened.
uint32_t PathTag(const char* path) {
    char upper[kFileNameBufferSize] = {};
    const std::size_t length = std::strlen(path) < sizeof upper - 1 ? std::strlen(path) : sizeof upper - 1;
    std::memcpy(upper, path, length);
    CharUpperBuffA(upper, static_cast<DWORD>(length));
    return Fnv(kFnvBasis ^ 1, upper, length);
}

// A tag of an open file's identity, its volume and file index: the same
// through any path or drive letter. False when the system gives none.
bool IdentityTag(HANDLE file, uint32_t* tag) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &info)) return false;
    const DWORD identity[3] = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    *tag = Fnv(kFnvBasis, identity, sizeof identity);
    return true;
}

// A tag of a warehouse file's identity (full path): the volume and file index
// where the file can be opened (the same file through any path or drive
// letter), else its full path in capitals as the ANSI code page writes it (so
// a name that names no file keeps the tag earlier versions gave it); never 0.
// error: why it could not be opened (0: it was).
uint32_t DataFileTag(const wchar_t* path, DWORD* error) {
    uint32_t tag = 0;
    const HANDLE data = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (error) *error = data == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (!IdentityTag(data, &tag)) {
        char ansi[kFileNameBufferSize] = {};
        WideCharToMultiByte(CP_ACP, 0, path, -1, ansi, sizeof ansi - 1, nullptr, nullptr);
        tag = PathTag(ansi);
    }
    if (data != INVALID_HANDLE_VALUE) CloseHandle(data);
    return tag == 0 ? 1 : tag;
}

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

// The warehouse file the host works on, and the tag of its identity (of its
// full path as the ANSI code page reads the name, where it names no file).
void LearnDataSet() {
    HostTableDescriptor* file = nullptr;
    char name[kFileNameBufferSize] = {};
    HOST(51425)(kWarehouseFile, &file, name, 0);
    name[kFileNameBufferSize - 1] = '\0';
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

// The folder of the data file, with its closing backslash, or "" (MAX_PATH characters).
int DataFolder(wchar_t* folder) {
    int length = static_cast<int>(std::wcslen(DataFile));
    while (length > 0 && DataFile[length - 1] != L'\\' && DataFile[length - 1] != L'/') --length;
    std::memcpy(folder, DataFile, static_cast<std::size_t>(length) * sizeof(wchar_t));
    folder[length] = L'\0';
    return length;
}

void FindLockFile() {
    char folder[kSettingTextSize];
    ReadSettingText(kFolderKey, kSettingTextWidth, folder);
    TrimBlanks(folder);
    BesideTheData = false;
    BesideThePlugin = false;
    wchar_t path[MAX_PATH] = {};
    int length = 0;
    bool fits = true;
    LockShown[0] = '\0';
    if (folder[0] != '\0') {
        // A relative folder lies beside the plug-in's file (SettingPath).
        if (!IsAbsolutePath(folder)) {
            wchar_t beside[MAX_PATH] = {};
            PluginFolder(beside, MAX_PATH);
            mazovia::FromWide(beside, LockShown, kShownSize);
        }
        AppendShown(folder);
        length = SettingPath(folder, path, MAX_PATH, 0);
        fits = length > 0;
    } else if ((length = DataFolder(path)) > 0) {
        BesideTheData = true;
        mazovia::FromWide(path, LockShown, kShownSize);
    } else {
        BesideThePlugin = true;
        length = PluginFolder(path, MAX_PATH);
        fits = length > 0;
        mazovia::FromWide(path, LockShown, kShownSize);
    }
    // A named folder that is the data folder itself makes the lock file theirs too.
    wchar_t dataFolder[MAX_PATH] = {}, wide[MAX_PATH] = {};
    if (!BesideTheData && IsAbsolutePath(folder) && DataFolder(dataFolder) > 0 &&
        MultiByteToWideChar(CP_ACP, 0, folder, -1, wide, MAX_PATH) > 0) {
        wchar_t named[MAX_PATH + 1] = {};
        const DWORD n = GetFullPathNameW(wide, MAX_PATH, named, nullptr);
        if (n > 0 && n < MAX_PATH) {
            std::size_t length = std::wcslen(named);
            if (length > 0 && named[length - 1] != L'\\' && named[length - 1] != L'/') {
                named[length++] = L'\\';
                named[length] = L'\0';
            }
            BesideTheData = lstrcmpiW(named, dataFolder) == 0;
        }
    }
    const std::size_t shown = std::strlen(LockShown);
    const bool separated = shown > 0 && (LockShown[shown - 1] == '\\' || LockShown[shown - 1] == '/');
    std::snprintf(LockShown + shown, kShownSize - shown, "%sMinusGrupy.lck", separated ? "" : "\\");

    LockPath[0] = L'\0';
    constexpr int kNameLength = sizeof kLockFileName / sizeof(wchar_t) - 1;
    if (!fits || length <= 0 || length + 1 + kNameLength >= MAX_PATH) return;
    if (path[length - 1] != L'\\' && path[length - 1] != L'/') path[length++] = L'\\';
    std::memcpy(path + length, kLockFileName, sizeof kLockFileName);
    std::memcpy(LockPath, path, sizeof LockPath);
}

void ReadReminder() {
    char text[kSettingTextSize];
    const bool read = ReadSettingText(kReminderKey, kSettingTextWidth, text);
    DWORD seconds = 0;
    bool number = read && text[0] != '\0';
    for (const char* p = text; number && *p; ++p) {
        number = *p >= '0' && *p <= '9';
        if (number && seconds <= kLongestReminderSeconds) seconds = seconds * 10 + static_cast<DWORD>(*p - '0');
    }
    if (!number || seconds == 0) seconds = kDefaultReminderSeconds;
    if (seconds > kLongestReminderSeconds) seconds = kLongestReminderSeconds;
    ReminderMilliseconds = seconds * 1000;
}

// "komputer X, użytkownik Y, sesja N, proces P" in UTF-8; the time is added when the lock is taken.
void LearnHolder() {
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD computerLength = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(computer, &computerLength)) computer[0] = L'\0';
    // The user as the session names it: informative only, and it keeps the
    // imports to KERNEL32.
    wchar_t user[257] = {};
    const DWORD userLength = GetEnvironmentVariableW(L"USERNAME", user, 257);
    if (userLength == 0 || userLength >= 257) user[0] = L'\0';
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) session = 0;
    char computer8[64] = {}, user8[96] = {};
    WideCharToMultiByte(CP_UTF8, 0, computer, -1, computer8, sizeof computer8 - 1, nullptr, nullptr);
    WideCharToMultiByte(CP_UTF8, 0, user, -1, user8, sizeof user8 - 1, nullptr, nullptr);
    std::snprintf(Holder, sizeof Holder, "komputer %s, u\xC5\xBCytkownik %s, sesja %lu, proces %lu", computer8, user8,
                  static_cast<unsigned long>(session), static_cast<unsigned long>(GetCurrentProcessId()));
}

// Opens the lock file shared; read-only when it cannot be written.
// ERROR_SHARING_VIOLATION: an earlier version holds it, opened with no sharing.
HANDLE OpenLockFile(bool* writable, DWORD* error) {
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // A file marked read-only is taken as such, as Windows does for every
    // user (an administrator's process under some systems could write it).
    const DWORD attributes = GetFileAttributesW(LockPath);
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    HANDLE file = readOnly ? INVALID_HANDLE_VALUE
                           : CreateFileW(LockPath, GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
    *writable = file != INVALID_HANDLE_VALUE;
    *error = file == INVALID_HANDLE_VALUE ? (readOnly ? ERROR_ACCESS_DENIED : GetLastError()) : 0;
    if (file == INVALID_HANDLE_VALUE && *error != ERROR_SHARING_VIOLATION) {
        file = CreateFileW(LockPath, GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) *error = 0;
    }
    return file;
}

// The release signal of the opened lock file; null when there is none.
HANDLE ReleaseSignal(HANDLE file) {
    if (std::wcscmp(SignalPath, LockPath) == 0) return Released;
    uint32_t tag = 0;
    if (!IdentityTag(file, &tag)) {
        wchar_t upper[MAX_PATH];
        std::memcpy(upper, LockPath, sizeof upper);
        CharUpperBuffW(upper, static_cast<DWORD>(std::wcslen(upper)));
        tag = Fnv(kFnvBasis ^ 1, upper, std::wcslen(upper) * sizeof(wchar_t));
    }
    if (Released) CloseHandle(Released);
    // Global: the sessions of a terminal server share it; where the system
    // keeps no such namespace, the session's own.
    wchar_t name[48];
    std::swprintf(name, 48, L"Global\\MinusGrupy.lck.%08X", static_cast<unsigned>(tag));
    Released = CreateEventW(nullptr, FALSE, FALSE, name);
    if (!Released && GetLastError() != ERROR_ACCESS_DENIED) Released = CreateEventW(nullptr, FALSE, FALSE, name + 7);
    std::memcpy(SignalPath, LockPath, sizeof SignalPath);
    return Released;
}

bool LockByte(HANDLE file) {
    OVERLAPPED at = {};
    at.Offset = kLockedByte;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
}

// Who holds the lock, in Mazovia, as its holder wrote it. A holder of the
// byte is a workstation of 1.1.0 or later; one that has not written its line
// yet (the line is still the last holder's, this process's own among them, as
// when it queues behind a waiter just after its own release), or holds a 1.0.0
// file it leaves alone, is not known by name.
void ReadHolder(HANDLE file, char* out, int size) {
    std::snprintf(out, static_cast<std::size_t>(size), "%s", kHolderUnknown.c_str());
    char text[kJournalStart + 1] = {};
    DWORD read = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0 || !ReadFile(file, text, kJournalStart, &read, nullptr) ||
        read != kJournalStart || std::memcmp(text, kLockHeader, kLockHeaderLength) != 0)
        return;
    const char* line = text + kLockHeaderLength;
    const std::size_t own = std::strlen(Holder);
    if (own > 0 && std::strncmp(line + 2, Holder, own) == 0 && std::strncmp(line + 2 + own, ", od ", 5) == 0) return;
    if (line[0] == 'H' && line[1] == ' ') HolderShown(line + 2, kHolderLength - 4, out, size);
}

void ReadRememberedPlace();

// file: the lock file opened shared, or INVALID_HANDLE_VALUE when another
// program keeps it open without sharing.
void TellWaiting(HANDLE file, bool again) {
    char text[2 * kShownSize];
    if (file == INVALID_HANDLE_VALUE) {
        std::snprintf(text, sizeof text, again ? kStillKeptShut.c_str() : kKeptShut.c_str(), LockShown);
    } else {
        char holder[kShownSize];
        ReadHolder(file, holder, sizeof holder);
        std::snprintf(text, sizeof text, again ? kStillWaiting.c_str() : kWaiting.c_str(), holder);
    }
    ShowHostMessage(kTitle.c_str(), text, kPassingFlags);
}

bool LockRange(HANDLE file, DWORD offset, bool exclusive) {
    OVERLAPPED at = {};
    at.Offset = offset;
    return LockFileEx(file, (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) !=
           FALSE;
}

void UnlockRange(HANDLE file, DWORD offset) {
    OVERLAPPED at = {};
    at.Offset = offset;
    UnlockFileEx(file, 0, 1, 0, &at);
}

// Whether another process holds a lock on the byte at offset (asked of a
// handle that holds none there).
bool HeldByOthers(HANDLE file, DWORD offset) {
    if (LockRange(file, offset, true)) {
        UnlockRange(file, offset);
        return false;
    }
    return GetLastError() == ERROR_LOCK_VIOLATION;
}

DWORD SlotByte(int slot) { return kQueueStart + static_cast<DWORD>((slot + kQueueSlots) % kQueueSlots); }

// Takes the place after the last waiter in the queue: the free slot that
// follows a held one and opens the longest run of free slots (the queue is
// the run of held ones before it); slot 0 when the queue is empty. A slot
// that another process tests or takes meanwhile is looked for again; -1 when
// no place could be had (every slot held, or lost again and again).
int JoinQueue(HANDLE file) {
    constexpr int kAttempts = 4;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        bool held[kQueueSlots] = {};
        bool any = false;
        for (int i = 0; i < kQueueSlots; ++i) any = (held[i] = HeldByOthers(file, SlotByte(i))) || any;
        int best = -1, bestRun = 0;
        for (int free = 0; free < kQueueSlots; ++free) {
            if (held[free] || (any && !held[(free + kQueueSlots - 1) % kQueueSlots])) continue;
            int run = 0;
            while (run < kQueueSlots && !held[(free + run) % kQueueSlots]) ++run;
            if (run > bestRun) best = free, bestRun = run;
        }
        if (best < 0) return -1;
        if (LockRange(file, SlotByte(best), true)) return best;
    }
    return -1;
}

// The waiter in slot is at the head of the queue: the slot before it is free.
bool HeadOfQueue(HANDLE file, int slot) { return !HeldByOthers(file, SlotByte(slot - 1)); }

// Shows this process as a waiter and queues it, as far as it is not yet (a
// shared lock fails while another tests the byte; it is tried again).
void JoinWaiters(HANDLE file, bool* shown, int* slot) {
    if (!*shown) *shown = LockRange(file, kWaitersByte, false);
    if (*slot < 0) *slot = JoinQueue(file);
}

}  // namespace

void ReadLockSettings() {
    LearnDataSet();
    FindLockFile();
    ReadReminder();
    ReadRememberedPlace();
    LearnHolder();
    if (BesideThePlugin) DeferNoticef(kNoDataFile.c_str(), DataNameShown[0] ? DataNameShown : kNoName.c_str(), LockShown);
}

LockState TakeApprovalLock(bool wait) {
#ifdef MINUSGRUPY_WITHOUT_LOCK_FILE
    // The benchmarks' build without the lock file (journal.cpp): held at once.
    (void)wait;
    return LockState::Held;
#endif
    if (Lock != INVALID_HANDLE_VALUE) return LockState::Held;
    if (!LockPath[0]) return LockState::Unavailable;
    const DWORD start = GetTickCount();
    DWORD told = 0;
    bool waited = false;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool writable = false;
    HANDLE signal = nullptr;
    bool shown = false;  // this process holds the waiters' byte
    int slot = -1;       // its place in the queue of waiters
    bool keptShut = false;
    DWORD triedAt = start;
    for (bool first = true;; first = false) {
        DWORD error = 0;
        if (file == INVALID_HANDLE_VALUE) file = OpenLockFile(&writable, &error);
        if (file == INVALID_HANDLE_VALUE && error != ERROR_SHARING_VIOLATION) return LockState::Unavailable;
        const bool open = file != INVALID_HANDLE_VALUE;
        keptShut = keptShut || !open;
        if (open && !signal) signal = ReleaseSignal(file);
        // An approval that finds others waiting queues behind them; one that
        // finds none and gave the lock back lets a waiter of 1.2.0 that its
        // release woke go first: the release set the signal; if it is no
        // longer set, that waiter is taking the lock now.
        if (open && wait && first) {
            if (HeldByOthers(file, kWaitersByte))
                JoinWaiters(file, &shown, &slot);
            else if (signal && GaveBack && WaitForSingleObject(signal, 0) == WAIT_TIMEOUT)
                WaitForSingleObject(signal, kRetryMilliseconds);
        }
        // Only the head of the queue tries, and any waiter now and then, in
        // case the head no longer tries (a process stopped in a debugger).
        const DWORD now = GetTickCount();
        if (open && (slot < 0 || HeadOfQueue(file, slot) || now - triedAt >= kQueueBypassMilliseconds)) {
            triedAt = now;
            if (LockByte(file)) {
                if (slot >= 0) UnlockRange(file, SlotByte(slot));
                if (shown) UnlockRange(file, kWaitersByte);
                Lock = file;
                GaveBack = false;
                TakenAt = GetTickCount();
                if (waited) LogLockWaited(TakenAt - start, keptShut);
                return writable ? LockState::Held : LockState::HeldReadOnly;
            }
        }
        if (!wait) {
            if (open) CloseHandle(file);
            return LockState::Busy;
        }
        if (open && (slot < 0 || !shown)) JoinWaiters(file, &shown, &slot);
        const DWORD elapsed = GetTickCount() - start;
        if (!waited || elapsed - told >= ReminderMilliseconds) {
            TellWaiting(file, waited);
            told = waited ? elapsed : 0;
            waited = true;
        }
        // The head is woken by a release on this machine, by the poll, or in
        // time for the reminder; the others look again at the poll.
        const DWORD untilReminder = ReminderMilliseconds - (GetTickCount() - start - told);
        const DWORD pause = untilReminder < RetryMilliseconds ? untilReminder : RetryMilliseconds;
        if (signal && (slot < 0 || HeadOfQueue(file, slot)))
            WaitForSingleObject(signal, pause);
        else
            Sleep(pause);
    }
}

void ReleaseApprovalLock() {
    if (Lock == INVALID_HANDLE_VALUE) return;
    OVERLAPPED at = {};
    at.Offset = kLockedByte;
    UnlockFileEx(Lock, 0, 1, 0, &at);
    CloseHandle(Lock);
    Lock = INVALID_HANDLE_VALUE;
    const DWORD half = (GetTickCount() - TakenAt) / 2;
    RetryMilliseconds = half < kShortestRetryMilliseconds ? kShortestRetryMilliseconds
                        : half > kRetryMilliseconds       ? kRetryMilliseconds
                                                          : half;
    // One waiter on this machine wakes and takes it.
    if (Released) SetEvent(Released);
    GaveBack = true;
}

void CloseReleaseSignal() {
    if (Released) CloseHandle(Released);
    Released = nullptr;
    SignalPath[0] = L'\0';
}

HANDLE LockFileHandle() { return Lock; }

bool HolderShown(const char* text, int length, char* out, int size) {
    char line[kHolderLength] = {};
    if (length > static_cast<int>(kHolderLength) - 1) length = kHolderLength - 1;
    std::memcpy(line, text, static_cast<std::size_t>(length));
    for (int end = static_cast<int>(std::strlen(line)); end > 0 && line[end - 1] == ' '; --end) line[end - 1] = '\0';
    wchar_t wide[kHolderLength];
    if (!line[0] || MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, kHolderLength) <= 0) return false;
    for (wchar_t* w = wide; *w; ++w)
        if (*w < 0x20) *w = L' ';
    mazovia::FromWide(wide, out, size);
    return true;
}

bool KeepCopyOfLockFile(const char* bytes, DWORD size, char* shown, int shownSize) {
    return KeepCopyOfFile(LockPath, bytes, size, shown, shownSize);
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
bool LockBesideTheData() { return BesideTheData; }
bool LockBesideThePlugin() { return BesideThePlugin; }
const char* LockPathShown() { return LockShown; }
const wchar_t* LockFilePath() { return LockPath; }
unsigned long LockReminderSeconds() { return ReminderMilliseconds / 1000; }
uint32_t DataSetTag() { return DataTag; }
const wchar_t* DataFilePath() { return DataFile; }
const char* DataFileName() { return DataFileAnsi; }
DataNameReading DataFileNameReading() { return DataReading; }
const wchar_t* DataFileNameRead(DataNameReading reading) {
    return DataNameRead[reading == DataNameReading::Mazovia ? 1 : 0];
}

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

const char* ThisHolder() {
    static char line[kHolderLength];
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    std::snprintf(line, sizeof line, "%s, od %04u-%02u-%02u %02u:%02u:%02u", Holder, now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    return line;
}

// ---- Other places of a journal of these data ----
namespace {

inline constexpr char kPlaceKey[] = "Blokada_poprzednia";
inline constexpr char kEarlierSignature[] = "MinusGrupy blokada 1";

struct OtherLockFile {
    HANDLE file;
    bool locked;  // a later version's file: its byte is locked
    bool writable;
    bool besideTheData;
    wchar_t path[MAX_PATH];
    char shown[kShownSize];
};
OtherLockFile Others[kOtherLockFiles] = {};
int OtherCount = 0;
// Another process held one of the places: they are looked at again at the next start.
bool OtherBusy = false;
// The lock file of this installation's last start, as Blokada_poprzednia names
// it (system code page, '%' stored as '*', which no file name holds).
wchar_t RememberedPath[MAX_PATH] = {};
char RememberedValue[kSettingTextSize] = {};

void ReadRememberedPlace() {
    RememberedPath[0] = L'\0';
    if (!ReadSettingText(kPlaceKey, kSettingTextWidth, RememberedValue)) RememberedValue[0] = '\0';
    char path[kSettingTextSize];
    std::memcpy(path, RememberedValue, sizeof path);
    for (char* p = path; *p; ++p)
        if (*p == '*') *p = '%';
    if (!IsAbsolutePath(path) ||
        MultiByteToWideChar(CP_ACP, 0, path, -1, RememberedPath, MAX_PATH) <= 0)
        RememberedPath[0] = L'\0';
}

// The lock file in use now as Blokada_poprzednia stores it; false when the
// system code page cannot name it.
bool PlaceValue(char* out, int size) {
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, 0, LockPath, -1, out, size, nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    for (char* p = out; *p; ++p)
        if (*p == '%') *p = '*';
    return true;
}

// Whether a lock file's folder is the data folder.
bool InTheDataFolder(const wchar_t* path) {
    wchar_t data[MAX_PATH] = {};
    if (DataFolder(data) <= 0) return false;
    const std::size_t length = std::wcslen(data);
    const wchar_t* name = path + std::wcslen(path);
    while (name > path && name[-1] != L'\\' && name[-1] != L'/') --name;
    return static_cast<std::size_t>(name - path) == length && _wcsnicmp(path, data, length) == 0;
}

// A place's full path: the folder (with its closing separator) and the lock file's name.
bool PlacePath(const wchar_t* folder, wchar_t* path) {
    const std::size_t length = std::wcslen(folder);
    const std::size_t name = sizeof kLockFileName / sizeof(wchar_t);
    if (length == 0 || length + 1 + name >= MAX_PATH) return false;
    std::memcpy(path, folder, length * sizeof(wchar_t));
    std::size_t at = length;
    if (path[at - 1] != L'\\' && path[at - 1] != L'/') path[at++] = L'\\';
    std::memcpy(path + at, kLockFileName, name * sizeof(wchar_t));
    return true;
}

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
    char start[sizeof kEarlierSignature] = {};
    DWORD read = 0;
    const DWORD size = GetFileSize(file, nullptr);
    if (size == 0 || size == INVALID_FILE_SIZE ||
        !ReadFile(file, start, sizeof kEarlierSignature - 1, &read, nullptr)) {
        CloseHandle(file);
        return;
    }
    if (read == sizeof kEarlierSignature - 1 && std::memcmp(start, kEarlierSignature, read) == 0) {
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
    mazovia::FromWide(path, other.shown, kShownSize);
    ++OtherCount;
}

}  // namespace

void TakeOtherLockFiles() {
    ReleaseOtherLockFiles(false);
    OtherBusy = false;
    if (Lock == INVALID_HANDLE_VALUE) return;
    uint32_t taken[kOtherLockFiles + 1] = {};
    int takenCount = 0;
    if (IdentityTag(Lock, &taken[0])) takenCount = 1;
    wchar_t path[MAX_PATH] = {};
    wchar_t wide[MAX_PATH] = {};
    if (DataFolder(wide) > 0 && PlacePath(wide, path)) TakeOtherPlace(path, taken, &takenCount);
    if (PluginFolder(wide, MAX_PATH) > 0 && PlacePath(wide, path)) TakeOtherPlace(path, taken, &takenCount);
    TakeOtherPlace(RememberedPath, taken, &takenCount);
}

int OtherLockFileCount() { return OtherCount; }
HANDLE OtherLockFileHandle(int index) { return Others[index].file; }
bool OtherLockFileWritable(int index) { return Others[index].writable; }
bool OtherLockFileBesideTheData(int index) { return Others[index].besideTheData; }
const wchar_t* OtherLockFilePath(int index) { return Others[index].path; }
const char* OtherLockFileShown(int index) { return Others[index].shown; }

void ReleaseOtherLockFiles(bool settled) {
    for (int i = 0; i < OtherCount; ++i) {
        OtherLockFile& other = Others[i];
        if (other.locked) {
            OVERLAPPED at = {};
            at.Offset = kLockedByte;
            UnlockFileEx(other.file, 0, 1, 0, &at);
        }
        CloseHandle(other.file);
        other.file = INVALID_HANDLE_VALUE;
    }
    OtherCount = 0;
    if (!settled || OtherBusy || Lock == INVALID_HANDLE_VALUE) return;
    char value[kSettingTextSize];
    if (!PlaceValue(value, kSettingTextSize) || std::strcmp(value, RememberedValue) == 0) return;
    // The value holds no '%': handed over as the format, it is written as it is.
    TransferIniValue(kSettingsFile, kIniWrite, kSettingsSection, kPlaceKey, value);
    std::memcpy(RememberedValue, value, sizeof value);
}

// ---- Where the data of a tag lie ----
namespace {

// A note beside a lock file outside the data folder, one per set of data that
// uses it: MinusGrupy.dane.TTTTTTTT, holding the warehouse file's full path
// (system code page) and CRLF.
bool NotePath(uint32_t tag, wchar_t* path) {
    const std::size_t length = std::wcslen(LockPath);
    std::size_t folder = length;
    while (folder > 0 && LockPath[folder - 1] != L'\\' && LockPath[folder - 1] != L'/') --folder;
    if (length == 0 || folder + 25 >= MAX_PATH) return false;
    std::memcpy(path, LockPath, folder * sizeof(wchar_t));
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
    char text[kFileNameBufferSize + 2] = {};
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
    if (Noted || BesideTheData || !DataFileAnsi[0] || Lock == INVALID_HANDLE_VALUE) return;
    char found[kFileNameBufferSize] = {};
    ReadNote(DataTag, found, sizeof found);
    Noted = std::strcmp(found, DataFileAnsi) == 0;
    if (Noted) return;
    wchar_t path[MAX_PATH];
    if (!NotePath(DataTag, path)) return;
    const HANDLE note = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (note == INVALID_HANDLE_VALUE) return;
    char text[kFileNameBufferSize + 2];
    const int length = std::snprintf(text, sizeof text, "%s\r\n", DataFileAnsi);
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
