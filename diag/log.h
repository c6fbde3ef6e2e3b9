// The plug-in's log: what it did, one block of text lines per event (set-up,
// approval, group dialog, a declined host, a message shown on its own).
//
// Off unless the setting Dziennik in [Parvolen] of wtyczki.ini names a file;
// the setting is read at the start of every block, so switching the log on or
// off takes effect from the next event. Off, nothing is opened and the only
// trace is that read. A block is written whole with one append when it ends;
// a file that cannot be written changes nothing else and is told to the user
// once per process.
//
// Facts given while no block is open (or while the log is off) are dropped.
// Host texts are Mazovia bytes; the file is UTF-8 with a byte-order mark.
#pragma once

#include <cstddef>
#include <cstdint>

enum class LogEvent { Setup, Approval, GroupDialog, DeclinedHost, Message };

// Whether the host speaks the plug-in's interface version (the last attach
// says). A host that speaks another is never asked for the log's setting, so
// nothing is logged for it: its settings entry may take other arguments.
void LogForHostInterface(bool known);
// Starts a block for the event (reads the setting); a block already open goes on.
void LogBegin(LogEvent event);
// Ends the block and appends it to the file.
void LogEnd();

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
// The group dialog's end: saved (the flags as stored), or the dialog's result.
void LogGroupSelection(bool saved, int32_t dialogResult);
// A block of its own: the host's interface version and the tables that differ.
void LogDeclinedHost(int32_t interfaceVersion);
// A message the plug-in showed (Mazovia title and text, markup left out);
// a block of its own when no event is under way.
void LogMessage(const char* title, const char* text);

// Host entry 52028 (title, text, flags), noted in the log.
int32_t ShowHostMessage(const char* title, const char* text, uint32_t flags);
