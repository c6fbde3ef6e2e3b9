// Notes beside a lock file outside the data folder of where each set of data
// that uses it lies.
#pragma once

#include <cstdint>

// Where the data of a data tag lie, for lines of that tag in a lock file
// outside the data folder. Each set of data notes its warehouse file beside
// such a lock file once (MinusGrupy.dane.TTTTTTTT, written at set-up under
// the lock when missing or different); a later holder of other data reads it.
void NoteDataFolder();
enum class DataAt {
    There,    // the noted file is there, and it is those data
    Gone,     // the noted path holds no file now, or other data
    Unknown,  // no note, or the path cannot be looked at now
};
// file: the noted warehouse file (system code page), "" when none.
DataAt WhereDataAre(uint32_t tag, char* file, int size);
