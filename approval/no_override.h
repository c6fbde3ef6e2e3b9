// Why an approval runs without the override (or with part of it only), and
// how the user learns it: at that approval, in one box shown after 33197.
#pragma once

enum class NoOverride {
    None,
    LockUnavailable,         // the lock file cannot be opened or created
    ReadOnly,                // the lock file can only be read
    ReadOnlyExplained,       // the same, explained at length by the journal just now
    NotAJournal,             // the lock file holds something else, or cannot be read (the journal says so)
    JournalNotWritten,       // a line of the journal could not be written (the journal says so)
    RecoveryFailed,          // what an interrupted approval left could not be given back first
    WarehouseFileNotOpened,  // the override could not open the warehouse file
    OverrideIncomplete,      // the override could not read or write every warehouse record
};

// Tells the user why, with the lock file's path where it is the cause. In an
// approval (approval true) every reason is told, once: the first time in a
// load the long explanation of a lasting cause, afterwards a short box (not
// a lock file, a journal line not written: the journal's own notice alone).
// At set-up only the long explanations are told.
void TellNoOverride(NoOverride why, bool approval);
