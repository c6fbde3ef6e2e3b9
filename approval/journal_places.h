// The journal's search of the other places' lock files: what each holds, what is still to be given back there, its damage and copy, and the marks made there.
#pragma once

#include <windows.h>

// The other places' files taken under the lock, and nothing known of them yet.
void PlacesTake();
// A line of a place's file, read at set-up: text is the file's bytes, at the
// line's offset in them, length at most a whole line's (a line cut at the end).
using PlaceLineReader = void (*)(const char* text, DWORD at, DWORD length, int place);
// Reads what another place's lock file holds, line by line (current: a line
// of this version; earlier: of 1.0.0); a damaged one is copied aside at once.
void ReadPlace(int place, PlaceLineReader current, PlaceLineReader earlier);
// A line there still to be given back, or a damaged one.
void NotePlacePending(int place);
void NotePlaceDamage(int place);
// Whether any place's file holds damage not yet told.
bool PlacesDamaged();
// The damaged lines of a place's file, told now, and where its copy lies.
int PlaceDamageTold(int place);
const char* PlaceCopyShown(int place);
// Marks a line there given back (line: this version's line as marked given
// back; a line of 1.0.0 is marked by its state byte alone); true when written.
bool MarkGivenBackInPlace(int place, DWORD at, bool earlierForm, const char* line);
// A 1.0.0 file with nothing left is cut to nothing, as 1.0.0 leaves it; then
// the files are given back (settled: as ReleaseOtherLockFiles).
void PlacesLeave(bool settled);
