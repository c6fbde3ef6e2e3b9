// Negative-stock approval: the hook on Tspr_dok, the warehouse override, the line reconciliation.
#pragma once

#include <cstdint>

#include "approval/no_override.h"
#include "hostbind/host_records.h"

inline constexpr uint32_t kApprovalEvent = 0x4100;

// install != 0: puts ApprovalHook into the Tspr_dok descriptor; 0 or -1.
// install == 0: the same as RemoveApprovalHook; 0.
int32_t __stdcall InstallApprovalHook(int32_t install);
void RemoveApprovalHook();

// The replacement event handler of Tspr_dok (eleven arguments, removes them).
extern "C" int32_t __stdcall ApprovalHook(uint32_t event, uint32_t a2, uint32_t a3, uint32_t a4,
                                          uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8,
                                          uint32_t a9, uint32_t a10, uint32_t a11);

// The host's own handler of Tspr_dok, kept by the hook.
extern "C" HostEventHandler SavedEventHandler;

// direction < 0: saves every warehouse's mode and sets 2; otherwise gives the saved modes back.
int32_t __stdcall zmienWszystkieMagazynyNaMinusy(int32_t direction);

// What the last override pass could not do: the warehouse file not opened,
// a record not read or its mode 2 not stored; None when it did its whole walk.
NoOverride OverrideOutcome();

// The give-back of what an interrupted approval left (the recovery pass); the
// number of modes written back, -1 when the file could not be opened.
int32_t RecoverWarehouseModes();

// At set-up: learns where the lock lies, takes it if it is free at once and
// gives back what an interrupted approval left (the lock file's journal, then
// an earlier version's value in the settings).
void RecoverAtSetUp();
// At unload: an approval whose thread never came back lets go of the lock.
void ReleaseLockAtUnload();

// 1 when it ran to the end, 0 when it stopped at a failure.
int32_t __stdcall ReconcileApprovedLines(int32_t count, uint8_t** lines, HostTableDescriptor* lineTable,
                                         uint32_t eventArg2, uint32_t eventArg8);
