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
//
// An approval that this process still counts as running is not taken on
// trust by the next one: on the same thread its frame must still be on the
// thread's exception chain (a host that leaves its handler by a jump that
// does not unwind passes the frame by), on another thread that thread must
// live. One that is gone is let go as after a crash: its lock is given back
// and the next holder of the lock gives its modes back from the journal.
#include "approval/sequence.h"

#include <windows.h>

#include <cstdint>

#include "approval/approval_log.h"
#include "approval/earlier_value.h"
#include "approval/hook.h"
#include "approval/journal.h"
#include "approval/journal_words.h"
#include "approval/lock.h"
#include "approval/lock_place.h"
#include "approval/notices.h"
#include "approval/reconcile.h"
#include "approval/sequence_frame.h"
#include "approval/warehouse.h"
#include "diag/log.h"
#include "hostbind/host_entries.h"

namespace {

// The approval under way in this process: its thread, and its exception
// frame while the frame is on that thread's chain (null before and after).
// Unwinding: the frame's handler is giving back what the approval held.
enum class Stage { Idle, Approving, Unwinding };
Stage RunningStage = Stage::Idle;
DWORD RunningThread = 0;
const void* RunningFrame = nullptr;
// The top of the stack the frame lies on (the stack base of the thread, or of
// the fiber it ran on).
const void* RunningStack = nullptr;
// The override's modes are in the warehouse file and not yet given back.
bool OverrideInForce = false;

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

// Under the lock: gives back what the last holder left; why the override may
// not run (None: it may).
NoOverride PrepareJournal(LockState lock) {
    JournalOpen(lock == LockState::Held);
    if (JournalWantsLook()) RecoverWarehouseModes();
    if (JournalNeedsGiveBack()) LogJournalLeftBy();
    const bool recovered = !JournalNeedsGiveBack() || RecoverWarehouseModes() >= 0;
    const OverrideReadiness& ready = JournalReadyForOverride();
    TellReadiness(ready);
    if (!ready.mayOverride) {
        // Never an override that the journal refused, whatever it says why.
        const NoOverride why = JournalWhyNoOverride();
        return why == NoOverride::None ? NoOverride::JournalNotWritten : why;
    }
    return recovered ? NoOverride::None : NoOverride::RecoveryFailed;
}

// The restore of an override in force: after the host's approval, or on an
// unwind through the approval.
void GiveBackOverride() {
    OverrideInForce = false;
    zmienWszystkieMagazynyNaMinusy(1);
    if (JournalSettle()) LogJournalCleared();
}

// A held lock given back: at the end of an approval (RunApproval), on its
// unwind (the frame's handler), for one that is gone (LetGo), and at the end
// of the set-up's recovery.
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

// A registration record of the thread's exception chain, as the system links it.
struct FrameRecord {
    const FrameRecord* next;
    const void* handler;
};

const NT_TIB* ThisThreadBlock() {
    const NT_TIB* tib = nullptr;
    asm("movl %%fs:0x18, %0" : "=r"(tib));
    return tib;
}

// Whether the approval's frame is on this thread's exception chain. The chain
// runs from the newest record up the stack to the end marker (-1): a record
// outside the stack, one below the last, or one past the frame ends the search.
// On another stack than the frame's (a fiber of the thread) the chain is that
// fiber's and says nothing of the frame: the approval is trusted, as it was
// before the check.
bool FrameOnThisThread(const void* frame) {
    if (!frame) return false;
    const NT_TIB* tib = ThisThreadBlock();
    if (tib->StackBase != RunningStack) return true;
    const auto low = reinterpret_cast<uintptr_t>(tib->StackLimit);
    const auto high = reinterpret_cast<uintptr_t>(tib->StackBase);
    const auto target = reinterpret_cast<uintptr_t>(frame);
    uintptr_t below = 0;
    for (const auto* record = reinterpret_cast<const FrameRecord*>(tib->ExceptionList);;) {
        const auto at = reinterpret_cast<uintptr_t>(record);
        if (at == target) return record->handler == reinterpret_cast<const void*>(&ApprovalFrameHandler);
        if (at > target || at <= below || at < low || at + sizeof(FrameRecord) > high || (at & 3) != 0) return false;
        below = at;
        record = record->next;
    }
}

// An approval that this process still counted as running and that is gone:
// its lock is given back, with its modes left in the journal for whoever takes
// the lock next (this approval, in a moment), as after a crash.
void LetGo(Abandoned why) {
    OverrideInForce = false;
    GiveBackLock();
    RunningStage = Stage::Idle;
    RunningFrame = nullptr;
    LogApprovalAbandoned(why);
}

// The restore on an unwind, in a frame of its own: a second exception inside
// it that is unwound enters the frame's handler again (below).
void RestoreOnUnwind(void*, const void*) { GiveBackOverride(); }

// The override: every warehouse that takes part at mode 2, each one's own
// mode journaled first.
void TakeOverride() {
    OverrideInForce = true;
    zmienWszystkieMagazynyNaMinusy(-1);
    LogJournalStored(JournalSavedCount());
    // What the walk could not do; a line the journal could not write is
    // named in the journal's words alone.
    if (JournalWhyNoOverride() == NoOverride::None) TellNoOverride(OverrideOutcome(), true);
}

// The reconciliation of the approved lines, and the host's 52329 over them.
void ReconcileAndClose(const uint32_t* a) {
    auto** lines = reinterpret_cast<uint8_t**>(a[3]);
    auto* lineTable = reinterpret_cast<HostTableDescriptor*>(a[5]);
    LogReconciliation(ReconcileApprovedLines(LineCountAt(a[2]), lines, lineTable, a[1], a[7]));
    HOST(52329)(lines, LineCountAt(a[2]), lineTable, a[7]);
}

// An approval that the host starts from inside this process's approval, on
// its thread (an invoice that approves its stock issue): the host's handler
// approves the inner document under the outer override; then the override is
// given back for the inner document's reconciliation, so that its unticked
// lines are processed at their own modes, the inner document gets its 52329
// and 33197, and the override is taken again, journaled as any override,
// before the outer approval goes on. The lock, and the notices kept while it
// is held, stay the outer approval's.
int32_t ApproveInside(const Approval& inner) {
    const uint32_t* a = inner.args;
    LogInnerApproval(LineCountAt(a[2]));
    const int32_t result = CallHostHandler(a);
    LogHostApproval(result);
    const bool override = OverrideInForce;
    if (override) GiveBackOverride();
    ReconcileAndClose(a);
    HOST(33197)(-5);
    if (override) TakeOverride();
    return result;
}

// The approval inside its frame, and the whole extent of its lock: taken at
// the top, given back at the bottom. An exception that unwinds the frame
// leaves by ApprovalFrameHandler instead, which gives the override back and
// then the lock; an approval that never comes back here (its thread ended, or
// a jump passed its frame by) is let go by the next one (LetGo).
void RunApproval(void* context, const void* frame) {
    RunningFrame = frame;
    RunningStack = ThisThreadBlock()->StackBase;
    auto* approval = static_cast<Approval*>(context);
    const uint32_t* a = approval->args;
    const LockTaking taking = TakeApprovalLock(true);
    if (taking.waited) LogLockWaited(taking.waitedMilliseconds, taking.keptShut);
    const LockState lock = taking.state;
    NoOverride why = NoOverride::LockUnavailable;
    if (lock == LockState::Held || lock == LockState::HeldReadOnly) why = PrepareJournal(lock);
    const bool override = why == NoOverride::None;

    // Kept, as every box of the approval, for after 33197.
    if (override)
        TakeOverride();
    else
        TellNoOverride(why, true);
    approval->result = CallHostHandler(a);
    LogHostApproval(approval->result);
    if (override) GiveBackOverride();
    ReconcileAndClose(a);
    // Over: an unwind from here on finds nothing of the approval's to give back.
    RunningFrame = nullptr;
    GiveBackLock();
}

}  // namespace

// The frame's handler. It never handles an exception itself, and does nothing
// on the search pass: a filter above may still resume where the exception was
// raised, inside the approval. On an unwind of the approval's frame the
// approval is over: it stops counting as running before anything else, so
// that nothing takes it for one under way, gives the override back under the
// lock and then the lock. Safe to enter twice: a second exception inside that
// restore, unwound through the restore's own frame, enters it again, and then
// it gives the lock back alone; the journal keeps what the restore had not
// settled for the next holder of the lock (an approval or a start).
extern "C" __attribute__((used)) EXCEPTION_DISPOSITION __cdecl ApprovalFrameHandler(EXCEPTION_RECORD* record,
                                                                                  void* frame, CONTEXT*, void*) {
    constexpr DWORD kUnwinding = 0x2 | 0x4;  // EXCEPTION_UNWINDING, EXCEPTION_EXIT_UNWIND
    if (!record || (record->ExceptionFlags & kUnwinding) == 0) return ExceptionContinueSearch;
    if (RunningStage == Stage::Approving && frame == RunningFrame) {
        RunningStage = Stage::Unwinding;
        RunningFrame = nullptr;
        if (OverrideInForce) RunGuarded(&RestoreOnUnwind, nullptr);
        GiveBackLock();
        RunningStage = Stage::Idle;
        LogEnd();
    } else if (RunningStage == Stage::Unwinding && RunningThread == GetCurrentThreadId()) {
        LetGo(Abandoned::RestoreFaulted);
    }
    return ExceptionContinueSearch;
}

extern "C" int32_t __stdcall ApprovalSequence(uint32_t event, uint32_t a2, uint32_t a3, uint32_t a4,
                                              uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8,
                                              uint32_t a9, uint32_t a10, uint32_t a11) {
    Approval approval = {{event, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11}, 0};
    if (RunningStage != Stage::Idle) {
        if (RunningThread == GetCurrentThreadId()) {
            // An approval the host starts from inside this process's own
            // approval runs under the outer one's lock. One whose frame has
            // left the chain was left by a jump that never unwound it (or its
            // restore on an unwind was).
            if (RunningStage == Stage::Approving && FrameOnThisThread(RunningFrame)) return ApproveInside(approval);
            LetGo(RunningStage == Stage::Unwinding ? Abandoned::RestoreFaulted : Abandoned::LeftWithoutUnwind);
        } else {
            // Another thread's approval: wait for it while it lives; one whose
            // thread ended inside it never comes back.
            while (RunningStage != Stage::Idle && ThreadAlive(RunningThread)) Sleep(50);
            if (RunningStage != Stage::Idle) LetGo(Abandoned::ThreadEnded);
        }
    }
    // What an approval that an exception ended had kept is shown before this
    // one begins, so that it is not taken for this approval's.
    ShowDeferredNotices(ApprovalLockHeld());
    RunningStage = Stage::Approving;
    RunningThread = GetCurrentThreadId();
    // A trace of its own before the lock and the host's handler: an approval
    // whose process dies inside leaves this block and no other.
    LogApprovalStart(LineCountAt(a3));
    LogApprovalBegin();
    LogDocumentLines(LineCountAt(a3));
    RunGuarded(&RunApproval, &approval);
    RunningStage = Stage::Idle;
    HOST(33197)(-5);
    ShowDeferredNotices(ApprovalLockHeld());
    LogEnd();
    LogTellFailure();
    return approval.result;
}

void RecoverAtSetUp() {
    ReadLockSettings();
    LogLockSettings();
    const LockState lock = TakeApprovalLock(false).state;
    // Another process holds the lock: the recovery is its business, or a later
    // start's; what set-up found is told all the same.
    if (lock == LockState::Busy) {
        ShowDeferredNotices(ApprovalLockHeld());
        return;
    }
    if (lock == LockState::Unavailable) {
        TellNoOverride(NoOverride::LockUnavailable, false);
    } else {
        JournalLookEverywhere();
        const NoOverride why = PrepareJournal(lock);
        if (why == NoOverride::None) {
            BeginEarlierValue();
            RecoverEarlierValue();
        }
        TellPlacesReadOnly(JournalPlacesReadOnly());
        JournalLeaveOtherPlaces();
        TellNoOverride(why, false);
        GiveBackLock();
    }
    ShowDeferredNotices(ApprovalLockHeld());
}

void ReleaseLockAtUnload() {
    ReleaseApprovalLock();
    CloseReleaseSignal();
}
