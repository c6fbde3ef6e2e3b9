// The journal of the warehouse modes that an override replaced: its stored
// form in the lock file and the saved modes themselves. The warehouse passes
// and the approval sequence ask it; it calls neither.
#pragma once

#include <cstdint>

#include "approval/no_override.h"

// Positions 0 to kSavedModeCount - 1 of the warehouse file take part in the override.
inline constexpr int kSavedModeCount = 100;

// Under the lock: reads what the last holder left. writable: the lock file
// may be written.
void JournalOpen(bool writable);
// Whether a give-back walk should run before the override: modes left to give
// back, or damage that may have left warehouses at mode 2.
bool JournalNeedsGiveBack();
// The lock file is no journal of this version: once per load, a walk that
// gives nothing back (the recovery's, over no saved mode) should look which
// warehouses are at mode 2, so that the message names them.
bool JournalWantsLook();
// At set-up, before JournalOpen: the next read of the journal also looks in
// every other place where a journal of these data may lie (lock.h), and takes
// lines that carry no data tag as possibly these data's.
void JournalLookEverywhere();
// After the set-up's recovery: what is settled in the other places is marked
// there (a 1.0.0 file with nothing left cut to nothing), and they are let go.
void JournalLeaveOtherPlaces();
// After the give-back walk (or without one): writes what is still to be given
// back, as this holder's journal. Returns whether the override may run.
bool JournalReadyForOverride();
// Why JournalReadyForOverride refused the override, or why the override's
// journal could not take every warehouse (a line that could not be written,
// which the journal's own notice names); None otherwise.
NoOverride JournalWhyNoOverride();
// After the override walk and after the restore: what the journal holds now.
// True when every mode this approval saved is marked given back.
bool JournalSettle();
// Forgets the saved modes (the lock is being given back).
void JournalClose();
// How many modes this approval's override saved.
int JournalSavedCount();
// Who left the lines the last read of the journal found to give back (or
// found damaged): the holder's line that the last holder wrote, as it wrote
// it (UTF-8: computer, user, session, process and since when), read before
// this holder's line replaced it; "" when nothing was left or nobody is named.
const char* JournalLeftBy();

// The override: journals the record's own mode (flushed to disk before the
// record's write of mode 2, unless a line that says so is there already);
// true when it may be set to 2.
bool SaveWarehouseMode(int position, const uint8_t* record, int32_t recordSize);
// After the override's walk: lines marked still to be given back before it
// (on the word of the last restore's stamp) whose records it did not read are
// marked given back again.
void OverrideEnded();
// A give-back walk asks this for every record it reads, wherever it stands:
// true with the mode to write when the record is one whose mode was saved, it
// still takes part and still carries mode 2. Records are found by their
// fingerprint, not by their position. recovery: the modes an earlier
// approval left; otherwise this approval's.
bool ModeToGiveBack(int position, const uint8_t* record, int32_t recordSize, bool recovery, int16_t* mode);
// The record's write after ModeToGiveBack: whether it was stored.
void ModeGivenBack(int position, bool written);
// The walk's end: opened false when the warehouse file could not be opened;
// recordCount: the file's records. recovery: the walk gives back what an
// earlier approval left (the user is told in the journal's words).
struct GiveBackOutcome {
    bool recovered;    // a recovery walked the file and settled what it found
    int32_t restored;  // the modes it wrote back
};
GiveBackOutcome GiveBackEnded(bool opened, int32_t recordCount, bool recovery);
// Modes of this approval still to be given back after its restore.
bool ModesLeftToGiveBack();

// The earlier version's value: from here on, give-back walks work on it alone.
void BeginEarlierValue();
// A mode of the earlier version's value, saved by position with no fingerprint.
void TakeEarlierMode(int position, int16_t mode);
// After its give-back: the mode still to be given back at a position.
bool EarlierModeLeft(int position, int16_t* mode);
