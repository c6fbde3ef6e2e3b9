// What the approval, its warehouse passes, its lock and its journal tell the
// log, in their own words (diag/log.h holds the blocks and lines). Document
// lines ("pozycje") and warehouse records are counted from 1, as the
// messages count them.
#pragma once

#include <cstddef>
#include <cstdint>

// Before the lock and the host's handler: a short block of its own, so that
// an approval that never ends (the process dies in the host's handler)
// leaves a trace: the number of document lines and the groups ticked in
// memory. Then the approval's own block starts.
void LogApprovalStart(int32_t lineCount);
// An approval's block.
void LogApprovalBegin();
// Why an approval that this process still counted as running was let go.
enum class Abandoned {
    ThreadEnded,        // its thread ended inside it
    LeftWithoutUnwind,  // the host left it by a jump that passed its frame by
    RestoreFaulted,     // its give-back on an unwind ended in a second exception
};
// An approval let go: its block ends as it stands.
void LogApprovalAbandoned(Abandoned why);
// An approval that the host started from inside the approval under way (on
// its thread), within that one's block: the number of its document lines.
void LogInnerApproval(int32_t lineCount);
// An approval: the number of document lines it started with.
void LogDocumentLines(int32_t count);
// The groups the reconciliation selects by (its flags, after its load).
void LogGroupsInForce();
// A document line as the host's handler approved it under the override
// (index in the document from 0; ticked: its group is selected); only the
// fields that lie within the line's lineBytes are read. Kept until
// LogApprovedLinesAfter.
void LogApprovedLine(int32_t index, const uint8_t* line, std::size_t lineBytes, bool ticked);
// Where the lines of a reconciliation that starts now will be noted: the
// document of an approval inside an approval is reconciled within the outer
// one's reconciliation when the host starts it from there.
int32_t LogApprovedMark();
// The lines noted since the reconciliation started (at mark), each with its group and
// its carried fields before and as the reconciliation hands the line back
// (lines[index] when index < count; lineBytes as above): an unticked line
// whose fields the reconciliation changed is one that the override had let
// go further than its warehouse's own mode.
void LogApprovedLinesAfter(int32_t mark, uint8_t* const* lines, int32_t count, std::size_t lineBytes);
// The result of the host's own handler.
void LogHostApproval(int32_t result);
// 1: the reconciliation ran to its end; 0: it stopped.
void LogReconciliation(int32_t ranToEnd);
// A warehouse switched to negative stock allowed, with the mode it had
// (position: its record's index in the warehouse file, from 0).
void LogWarehouseSwitched(int32_t position, int16_t ownMode, bool written);
// A warehouse given its own mode back (after the approval, or by the recovery).
void LogWarehouseGivenBack(int32_t position, int16_t ownMode, bool written);
// The journal of replaced modes: stored (with how many warehouses), cleared.
void LogJournalStored(int32_t warehouses);
void LogJournalCleared();
// Before a give-back of what an earlier approval left: who left it (the
// holder's line the lock file held when this process took the lock).
void LogJournalLeftBy();
// The recovery of an interrupted approval: warehouses given back, -1 when the
// warehouse file could not be opened.
void LogRecovery(int32_t restored);
// Time spent waiting for another workstation's approval to finish.
void LogLockWaited(uint32_t milliseconds, bool keptShut);
// Set-up, once the lock's settings are read: the lock file and the reminder.
void LogLockSettings();
