// The note beside a read-only lock file that says which of its lines were given back: its path, its bytes, its read and its write.
#pragma once

#include <windows.h>

// A lock file that cannot be written cannot have its lines marked given
// back, and would give them back at every start and approval, over modes that
// users set since. The holder that gives them back writes instead, beside it,
// MinusGrupy.lck.przywrocone: "MinusGrupy przywrocone 1", the lock file's holder line
// as it read it, and each line it settled, as the lock file holds it. While
// the lock file's holder line is that one, nobody has written the file since,
// and a line the note holds is given back: settled without a walk, and
// marked given back once the file can be written (before the holder line
// changes). A note that names another holder line is stale, and ignored.

// The lines of the note beside the lock file when it names holderLine (the
// lock file's holder line, kHolderLength bytes) and is whole up to its lines;
// their length (a whole number of lines, or less at a cut), or false.
bool ReadRestoredNote(const char* holderLine, char* lines, DWORD capacity, DWORD* length);
// Whether a note can be written beside the lock file.
bool RestoredNoteWritable();
// Writes the note anew: holderLine and the lines (length bytes, more than none) given back.
void WriteRestoredNote(const char* holderLine, const char* lines, DWORD length);
// The note's path in Mazovia, for a message, once any of the above has asked for it.
const char* RestoredNoteShown();
