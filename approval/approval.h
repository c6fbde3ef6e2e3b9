// Negative-stock approval: the hook on Tspr_dok, the warehouse override, the line reconciliation.
#pragma once

#include <cstdint>

#include "hostbind/host_descriptor.h"

inline constexpr uint32_t kApprovalEvent = 0x4100;

// install != 0: puts ApprovalHook into the Tspr_dok descriptor; 0 or -1.
// install == 0: the same as RemoveApprovalHook; 0.
int32_t __stdcall InstallApprovalHook(int32_t install);
void RemoveApprovalHook();

// The replacement event handler of Tspr_dok (eleven arguments, removes them).
extern "C" int32_t __stdcall ApprovalHook(uint32_t event, uint32_t a2, uint32_t a3, uint32_t a4,
                                          uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8,
                                          uint32_t a9, uint32_t a10, uint32_t a11);

// direction < 0: saves every warehouse's mode and sets 2; otherwise gives the saved modes back.
int32_t __stdcall zmienWszystkieMagazynyNaMinusy(int32_t direction);

// The approval lock and the journal of saved modes (journal.cpp).
//
// The approval sequence: TakeApprovalLock (waits, bounded); when taken,
// JournalReadyForOverride recovers what an earlier holder left and says
// whether the override may run; the override, FlushJournal, the host's
// handler, the restore, JournalAfterRestore, the reconciliation and 52329;
// ReleaseApprovalLock; ShowApprovalNotices.
bool TakeApprovalLock();
bool JournalReadyForOverride();
void FlushJournal();
void JournalAfterRestore();
void ReleaseApprovalLock();
void ShowApprovalNotices();
// At set-up: reads the lock settings, takes the lock if it is free at once and
// gives back what an interrupted approval left (the lock file's journal, then
// an earlier version's value in the settings).
void RecoverAtSetUp();

// What the passes ask the journal, for positions 0 to kSavedModeCount - 1.
inline constexpr int kSavedModeCount = 100;
// Override: journals the record's own mode; true when it may be set to 2.
bool SaveWarehouseMode(int position, const uint8_t* record, int32_t recordSize);
// Restore: the mode this approval's override saved and has not given back.
bool ModeToGiveBack(int position, int16_t* mode);
// Recovery: the journaled mode, when the record still takes part, still
// carries mode 2 and is the record the mode was saved from.
bool ModeToRecover(int position, const uint8_t* record, int32_t recordSize, int16_t* mode);
void ModeGivenBack(int position);
bool ModesLeftToGiveBack();
// The recovery pass; the number of modes written back, -1 when the file could
// not be opened. recordCount receives the file's record count.
int32_t RecoverWarehouseModes(int32_t* recordCount);

// 1 when it ran to the end, 0 when it stopped at a failure.
int32_t __stdcall ReconcileApprovedLines(int32_t count, uint8_t** lines, HostTableDescriptor* lineTable,
                                         uint32_t eventArg2, uint32_t eventArg8);
