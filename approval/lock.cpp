// The approval lock: a byte-range lock on MinusGrupy.lck, its release signal,
// the waiters' queue and the wait.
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
#include "approval/lock.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "approval/file_tag.h"
#include "approval/fnv.h"
#include "approval/holder.h"
#include "approval/lock_file.h"
#include "approval/lock_place.h"
#include "common/mazovia.h"
#include "hostbind/message.h"

namespace {

// A waiter tries the lock at half of this process's last hold of it, within
// these bounds (the longest before its first hold): a holder on another
// machine, whose release no signal reports, is followed within a fraction of
// a hold, and a waiter tries about twice per hold it waits through, whatever
// the holds last. A release on this machine wakes a waiter at once.
constexpr DWORD kRetryMilliseconds = 50;
constexpr DWORD kShortestRetryMilliseconds = 5;
// A waiter that is not at the head of the queue still tries this often.
constexpr DWORD kQueueBypassMilliseconds = 1000;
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

// A waiting approval reminds the user this often.
DWORD ReminderMilliseconds() { return LockReminderSeconds() * 1000; }

// Opens the lock file shared; read-only when it cannot be written.
// ERROR_SHARING_VIOLATION: an earlier version holds it, opened with no sharing.
HANDLE OpenLockFile(bool* writable, DWORD* error) {
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // A file marked read-only is taken as such, as Windows does for every
    // user (an administrator's process under some systems could write it).
    const DWORD attributes = GetFileAttributesW(LockFilePath());
    const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    HANDLE file = readOnly ? INVALID_HANDLE_VALUE
                           : CreateFileW(LockFilePath(), GENERIC_READ | GENERIC_WRITE, kShare, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
    *writable = file != INVALID_HANDLE_VALUE;
    *error = file == INVALID_HANDLE_VALUE ? (readOnly ? ERROR_ACCESS_DENIED : GetLastError()) : 0;
    if (file == INVALID_HANDLE_VALUE && *error != ERROR_SHARING_VIOLATION) {
        file = CreateFileW(LockFilePath(), GENERIC_READ, kShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) *error = 0;
    }
    return file;
}

// The release signal of the opened lock file; null when there is none.
HANDLE ReleaseSignal(HANDLE file) {
    const wchar_t* const path = LockFilePath();
    if (std::wcscmp(SignalPath, path) == 0) return Released;
    uint32_t tag = 0;
    if (!IdentityTag(file, &tag)) {
        wchar_t upper[MAX_PATH];
        std::memcpy(upper, path, sizeof upper);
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
    std::memcpy(SignalPath, path, sizeof SignalPath);
    return Released;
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
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0 || !ReadFile(file, text, kJournalStart, &read, nullptr)) return;
    const char* line = HolderText(text, read);
    if (!line) return;
    if (!NamesThisProcess(line)) HolderShown(line, kHolderFieldLength, out, size);
}

// file: the lock file opened shared, or INVALID_HANDLE_VALUE when another
// program keeps it open without sharing.
void TellWaiting(HANDLE file, bool again) {
    char text[2 * kShownSize];
    if (file == INVALID_HANDLE_VALUE) {
        std::snprintf(text, sizeof text, again ? kStillKeptShut.c_str() : kKeptShut.c_str(), LockPathShown());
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

bool LockByte(HANDLE file) {
    OVERLAPPED at = {};
    at.Offset = kLockedByte;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != FALSE;
}

void UnlockByte(HANDLE file) {
    OVERLAPPED at = {};
    at.Offset = kLockedByte;
    UnlockFileEx(file, 0, 1, 0, &at);
}

LockTaking TakeApprovalLock(bool wait) {
    if (Lock != INVALID_HANDLE_VALUE) return {LockState::Held};
    if (!LockFilePath()[0]) return {LockState::Unavailable};
    // Who this process is, learnt before the lock is held: the system's
    // answer for the computer's name takes long, and a hold keeps every
    // other workstation waiting.
    OwnHolder();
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
        if (file == INVALID_HANDLE_VALUE && error != ERROR_SHARING_VIOLATION) return {LockState::Unavailable};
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
                return {writable ? LockState::Held : LockState::HeldReadOnly, waited, waited && keptShut,
                        waited ? TakenAt - start : 0};
            }
        }
        if (!wait) {
            if (open) CloseHandle(file);
            return {LockState::Busy};
        }
        if (open && (slot < 0 || !shown)) JoinWaiters(file, &shown, &slot);
        const DWORD elapsed = GetTickCount() - start;
        if (!waited || elapsed - told >= ReminderMilliseconds()) {
            TellWaiting(file, waited);
            told = waited ? elapsed : 0;
            waited = true;
        }
        // The head is woken by a release on this machine, by the poll, or in
        // time for the reminder; the others look again at the poll.
        const DWORD untilReminder = ReminderMilliseconds() - (GetTickCount() - start - told);
        const DWORD pause = untilReminder < RetryMilliseconds ? untilReminder : RetryMilliseconds;
        if (signal && (slot < 0 || HeadOfQueue(file, slot)))
            WaitForSingleObject(signal, pause);
        else
            Sleep(pause);
    }
}

void ReleaseApprovalLock() {
    if (Lock == INVALID_HANDLE_VALUE) return;
    UnlockByte(Lock);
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
bool ApprovalLockHeld() { return Lock != INVALID_HANDLE_VALUE; }
