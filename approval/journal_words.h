// The journal's words: what the user is told of what the journal found (its results, journal.h), with the lists of warehouses they name.
#pragma once

#include "approval/journal.h"

// A read-only other place's lines that could not be taken (JournalPlacesReadOnly).
void TellPlacesReadOnly(const WarehouseList* byPlace);
// Why the override may not run, or what the journal's reading found (JournalReadyForOverride).
void TellReadiness(const OverrideReadiness& readiness);
// The override's journal could not be written (SaveWarehouseMode).
void TellJournalNotWritten();
// What a give-back walk did and left (GiveBackEnded).
void TellGiveBack(const GiveBackOutcome& outcome);
