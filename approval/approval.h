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

// What the passes leave for the journal of saved modes (positions 0 to 99).
inline constexpr int kSavedModeCount = 100;
bool WarehousePassOpenedFile();                      // the last pass opened the file
bool WarehouseModeSaved(int position, int16_t* mode);  // saved by the running approval's override
void ReplaceSavedWarehouseMode(int position, int16_t mode);
// The last restore or recovery is done with the position: written back, or for
// the recovery found changed since; false when never read or the write failed.
bool WarehouseModeSettled(int position);
// Gives the modes back to the positions marked in saved, where the record still
// takes part and still carries mode 2. Returns how many were written back, or
// -1 when the file could not be opened.
int32_t RecoverWarehouseModes(const bool* saved, const int16_t* modes);

// The journal of the modes the override replaced, kept in the settings while
// the host approves. Around the host's handler, and once at set-up.
void JournalAfterOverride();
void JournalAfterRestore();
void RecoverFromJournal();

// 1 when it ran to the end, 0 when it stopped at a failure.
int32_t __stdcall ReconcileApprovedLines(int32_t count, uint8_t** lines, HostTableDescriptor* lineTable,
                                         uint32_t eventArg2, uint32_t eventArg8);
