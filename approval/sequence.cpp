// The approval sequence around the host's own handler, and the recovery at
// set-up: the only places where the lock is taken and given back.
//
// An approval takes the lock at its top (waiting as long as another process
// holds it), gives back what an earlier holder left, overrides, lets the host
// approve, restores, reconciles the lines, calls 52329, and gives the lock
// back in one place. 33197 follows 52329 as the host has them; only then come
// the plug-in's own notices (kept while the lock was held) and the log's. The
// whole of it runs inside an exception frame: an exception that the host
// catches above the hook unwinds through the frame, which gives every mode
// back and the lock with it before the host's own handling goes on.
#include <windows.h>

#include <cstdint>

#include "approval/approval.h"
#include "approval/approval_log.h"
#include "approval/earlier_value.h"
#include "approval/journal.h"
#include "approval/lock.h"
#include "approval/notices.h"
#include "common/mazovia.h"
#include "diag/log.h"
#include "hostbind/host_entries.h"

namespace {

inline constexpr auto kLockUnavailable =
    "Nie mogę otworzyć pliku blokady:\n%s\n"
    "Dokumenty są zatwierdzane bez przełączania trybów magazynów: pozycje wybranych\n"
    "grup są traktowane tak jak pozostałe. Sprawdź folder (Katalog_wspolny w pliku\n"
    "wtyczki.ini) i prawo do zapisu w nim."_mz;

// The approval under way in this process, and the thread it runs on.
bool Running = false;
DWORD RunningThread = 0;
// The override's modes are in the warehouse file and not yet given back.
bool OverrideInForce = false;
bool LockUnavailableTold = false;

struct Approval {
    uint32_t args[11];
    int32_t result;
};

int32_t LineCountAt(uint32_t address) {
    const auto* count = reinterpret_cast<const int32_t*>(address);
    return count ? *count : 0;
}

int32_t CallHostHandler(const uint32_t* a) {
    return SavedEventHandler(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
}

void TellLockUnavailable() {
    if (LockUnavailableTold) return;
    LockUnavailableTold = true;
    DeferNoticef(kLockUnavailable.c_str(), LockPathShown());
}

// Under the lock: gives back what the last holder left; whether the override may run.
bool PrepareJournal(LockState lock) {
    JournalOpen(lock == LockState::Held);
    if (JournalNeedsGiveBack()) LogJournalLeftBy();
    const bool recovered = !JournalNeedsGiveBack() || RecoverWarehouseModes() >= 0;
    return JournalReadyForOverride() && recovered;
}

// The restore of an override in force: after the host's approval, or on an
// unwind through the approval.
void GiveBackOverride() {
    OverrideInForce = false;
    zmienWszystkieMagazynyNaMinusy(1);
    JournalSettle();
}

// The one place where a held lock is given back.
void GiveBackLock() {
    ReleaseApprovalLock();
    JournalClose();
}

bool ThreadAlive(DWORD id) {
    const HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, id);
    if (!thread) return false;
    const bool alive = WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
    CloseHandle(thread);
    return alive;
}

void RunApproval(void* context) {
    auto* approval = static_cast<Approval*>(context);
    const uint32_t* a = approval->args;
    const LockState lock = TakeApprovalLock(true);
    bool override = false;
    if (lock == LockState::Held || lock == LockState::HeldReadOnly)
        override = PrepareJournal(lock);
    else
        TellLockUnavailable();

    if (override) {
        OverrideInForce = true;
        zmienWszystkieMagazynyNaMinusy(-1);
        LogJournalStored(JournalSavedCount());
    }
    approval->result = CallHostHandler(a);
    LogHostApproval(approval->result);
    if (override) GiveBackOverride();

    auto** lines = reinterpret_cast<uint8_t**>(a[3]);
    auto* lineTable = reinterpret_cast<HostTableDescriptor*>(a[5]);
    LogReconciliation(ReconcileApprovedLines(LineCountAt(a[2]), lines, lineTable, a[1], a[7]));
    HOST(52329)(lines, LineCountAt(a[2]), lineTable, a[7]);
}

}  // namespace

// Runs body(context) inside an exception frame whose handler is
// ApprovalFrameHandler.
extern "C" void __cdecl RunGuarded(void (*body)(void*), void* context);

// The frame's handler: on an unwind, the approval gives back what it holds;
// it never handles an exception itself.
extern "C" __attribute__((used)) EXCEPTION_DISPOSITION __cdecl ApprovalFrameHandler(EXCEPTION_RECORD* record, void*,
                                                                                  CONTEXT*, void*) {
    constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING, EXCEPTION_EXIT_UNWIND
    if (record && (record->ExceptionFlags & kUnwinding) != 0 && Running) {
        if (OverrideInForce) GiveBackOverride();
        GiveBackLock();
        Running = false;
        LogEnd();
    }
    return ExceptionContinueSearch;
}

// The frame: the handler and the previous frame, pushed on the stack and
// linked in at fs:0 for as long as the body runs.
asm(".text\n"
    ".globl _RunGuarded\n"
    ".def _RunGuarded; .scl 2; .type 32; .endef\n"
    "_RunGuarded:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl $_ApprovalFrameHandler\n"
    "    pushl %fs:0\n"
    "    movl %esp, %fs:0\n"
    "    pushl 12(%ebp)\n"
    "    call *8(%ebp)\n"
    "    addl $4, %esp\n"
    "    popl %ecx\n"
    "    movl %ecx, %fs:0\n"
    "    movl %ebp, %esp\n"
    "    popl %ebp\n"
    "    ret\n");

extern "C" int32_t __stdcall ApprovalSequence(uint32_t event, uint32_t a2, uint32_t a3, uint32_t a4,
                                              uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8,
                                              uint32_t a9, uint32_t a10, uint32_t a11) {
    Approval approval = {{event, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11}, 0};
    if (Running) {
        // An approval the host starts from inside this process's own approval
        // goes straight to the host's handler: the override, the lock and the
        // journal are the outer approval's.
        if (RunningThread == GetCurrentThreadId()) return CallHostHandler(approval.args);
        // Another thread's approval: wait for it while it lives; one whose
        // thread ended inside it never comes back, and its lock is let go so
        // that the journal gives its modes back.
        while (Running && ThreadAlive(RunningThread)) Sleep(50);
        if (Running) {
            OverrideInForce = false;
            GiveBackLock();
            Running = false;
            LogApprovalAbandoned();
        }
    }
    Running = true;
    RunningThread = GetCurrentThreadId();
    // A trace of its own before the lock and the host's handler: an approval
    // whose process dies inside leaves this block and no other.
    LogApprovalStart(LineCountAt(a3));
    LogApprovalBegin();
    LogDocumentLines(LineCountAt(a3));
    RunGuarded(&RunApproval, &approval);
    GiveBackLock();
    Running = false;
    HOST(33197)(-5);
    ShowDeferredNotices();
    LogEnd();
    LogTellFailure();
    return approval.result;
}

void RecoverAtSetUp() {
    ReadLockSettings();
    LogLockSettings();
    const LockState lock = TakeApprovalLock(false);
    // Another process holds the lock: the recovery is its business, or a later start's.
    if (lock == LockState::Busy) return;
    if (lock == LockState::Unavailable) {
        TellLockUnavailable();
    } else {
        if (PrepareJournal(lock)) {
            BeginEarlierValue();
            RecoverEarlierValue();
        }
        GiveBackLock();
    }
    ShowDeferredNotices();
}

void ReleaseLockAtUnload() {
    ReleaseApprovalLock();
    CloseReleaseSignal();
}
