// What the approval, its warehouse passes, its lock and its journal tell the
// log, in their own words (diag/log.h holds the blocks and lines).
#pragma once

#include <cstddef>
#include <cstdint>

// An approval's block.
void LogApprovalBegin();
// An approval: the number of document lines it started with.
void LogDocumentLines(int32_t count);
// A line of a ticked group, as the reconciliation found it (position in the
// document, group, identity fields); only the fields that lie within the
// line's lineBytes are read.
void LogTickedLine(int32_t position, const uint8_t* line, std::size_t lineBytes);
// The result of the host's own handler.
void LogHostApproval(int32_t result);
// 1: the reconciliation ran to its end; 0: it stopped.
void LogReconciliation(int32_t ranToEnd);
// A warehouse switched to negative stock allowed, with the mode it had.
void LogWarehouseSwitched(int32_t position, int16_t ownMode, bool written);
// A warehouse given its own mode back (after the approval, or by the recovery).
void LogWarehouseGivenBack(int32_t position, int16_t ownMode, bool written);
// The journal of replaced modes: stored (with how many warehouses), cleared.
void LogJournalStored(int32_t warehouses);
void LogJournalCleared();
// The recovery of an interrupted approval: warehouses given back, -1 when the
// warehouse file could not be opened.
void LogRecovery(int32_t restored);
// Time spent waiting for another workstation's approval to finish.
void LogLockWaited(uint32_t milliseconds);
// Set-up: whether the hook went in; when not, the tables that differ.
void LogHookInstalled(bool installed);
