// The journal of the warehouse modes that an override replaced: the saved
// modes, their matching, free slots, write and flush order. The warehouse
// passes and the approval sequence ask it; it calls neither, and words
// nothing: it returns what it found (journal_words.h tells the user).
#pragma once

#include <cstdint>

#include "approval/data_notes.h"
#include "approval/no_override.h"
#include "approval/other_lock_files.h"

// Positions 0 to kSavedModeCount - 1 of the warehouse file take part in the override.
inline constexpr int kSavedModeCount = 100;

// Warehouses that a message names: the first kListedWarehouses of them, and
// how many in all. position: its record, from 0; with or without the mode.
inline constexpr int kListedWarehouses = 30;
struct ListedWarehouse {
    int16_t position;
    int16_t mode;
    bool withMode;
    bool modeKnown;
};
struct WarehouseList {
    int count;
    ListedWarehouse listed[kListedWarehouses];
};

// The other data sets whose lines one lock file holds that the journal tells apart.
inline constexpr int kOtherDataSets = 4;

// What the journal found wrong in the lock file itself.
struct LockDamage {
    bool cutHeader;
    bool badCount;      // the holder's line has a count whose check fails
    int missingLines;   // lines the count names that the file no longer holds
    int countRead;      // what the count said
    int damagedLines;
    int repeatedLines;  // pending lines that repeat another one byte for byte
};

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
// every other place where a journal of these data may lie (other_lock_files.h), and takes
// lines that carry no data tag as possibly these data's.
void JournalLookEverywhere();
// After the set-up's recovery, before JournalLeaveOtherPlaces: the lines of
// each other place that could not be taken, as its file cannot be written
// (by place, OtherLockFileCount of them).
const WarehouseList* JournalPlacesReadOnly();
// Then: what is settled in the other places is marked there (a 1.0.0 file
// with nothing left cut to nothing), and they are let go.
void JournalLeaveOtherPlaces();
// After the give-back walk (or without one): writes what is still to be given
// back, as this holder's journal; whether the override may run, and what the
// user is told of it.
struct OverrideReadiness {
    bool mayOverride;
    bool notAJournal;           // the lock file is no journal of this version (nothing below)
    bool looked;                // ... and a walk looked for warehouses at mode 2:
    const WarehouseList* atTwo; // those it found
    const WarehouseList* unprovable;  // lines nobody can show to be these data's
    bool foreign;               // lines of other data, first told
    bool heldBack;              // a read-only lock file's lines not given back, first told:
    const WarehouseList* heldBackLines;
    const char* leftBy;         // who left them (as JournalLeftBy, unshown)
    const char* noteShown;      // the note that could not be written beside it
    bool notWritten;            // the journal could not be written
};
const OverrideReadiness& JournalReadyForOverride();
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

// The override: journals the own mode of the record at position (its
// fingerprint: record_fingerprint.h), flushed to disk before the record's
// write of mode 2, unless a line that says so is there already.
enum class ModeSaved {
    Saved,       // the record may be set to 2
    NotSaved,    // it keeps its mode
    NotWritten,  // it keeps its mode: the journal could not be written (first time this approval)
};
ModeSaved SaveWarehouseMode(int position, int16_t mode, uint32_t fingerprint);
// After the override's walk: lines marked still to be given back before it
// (on the word of the last restore's stamp) whose records it did not read are
// marked given back again.
void OverrideEnded();
// A give-back walk begins. recovery: it gives back the modes an earlier
// approval left (or the earlier version's value, after BeginEarlierValue);
// otherwise this approval's. Decided here once for the whole walk.
void GiveBackBegins(bool recovery);
// The walk asks this for every record it reads, wherever it stands (atTwo:
// it takes part and carries mode 2): true with the mode to write when the
// record is one whose mode was saved, it still takes part and still carries
// mode 2. Records are found by their fingerprint, not by their position.
// entry: what to hand to ModeGivenBack.
bool ModeToGiveBack(int position, bool atTwo, uint32_t fingerprint, int16_t* mode, int* entry);
// The record's write after ModeToGiveBack: whether it was stored.
void ModeGivenBack(int entry, int position, bool written);
// The walk's end: opened false when the warehouse file could not be opened;
// recordCount: the file's records. What it leaves for the user and the log:
struct GiveBackOutcome {
    bool recovery;     // as GiveBackBegins was told
    bool look;         // a look over a file that is no journal (JournalWantsLook): nothing to tell yet
    bool opened;
    bool recovered;    // a recovery walked the file and settled what it found (logged)
    int32_t restored;  // the modes it wrote back
    const char* leftBy;  // who left them (as JournalLeftBy, unshown); nullptr: the earlier value, nobody named
    WarehouseList givenBack, failed, notFound, notFoundAtTwo, notGivenBack, stillAtTwo, damagedAtTwo;
    // Lines of any data that no record here matched, by place (the lock file itself last).
    WarehouseList keptForOthers[kOtherLockFiles + 1];
    // Lines of other data, by their data: where the data are, and what matched.
    bool toldBySet;
    int setCount;
    DataAt setAt[kOtherDataSets];
    const char* setFile[kOtherDataSets];
    WarehouseList bySet[kOtherDataSets];
    const char* copyShown;       // the damaged file's copy (or the file itself)
    bool damaged;                // a recovery found damage, here or in another place
    bool damagedHere;
    LockDamage damage;
    int placeDamaged[kOtherLockFiles];  // damaged lines in each other place
    const char* placeCopyShown[kOtherLockFiles];
};
const GiveBackOutcome& GiveBackEnded(bool opened, int32_t recordCount);
// Modes of this approval still to be given back after its restore.
bool ModesLeftToGiveBack();

// The earlier version's value: from here on, give-back walks work on it alone.
void BeginEarlierValue();
// A mode of the earlier version's value, saved by position with no fingerprint.
void TakeEarlierMode(int position, int16_t mode);
// After its give-back: the mode still to be given back at a position.
bool EarlierModeLeft(int position, int16_t* mode);
