// Who holds the lock, in words: this process as its holder's line names it,
// and another holder's text for a message.
#pragma once

// Who this process is as its holder's line names it, in UTF-8: "komputer X,
// użytkownik Y, sesja N, proces P" (diag/this_process.h), learnt at the first
// call and the same from then on.
const char* OwnHolder();
// The same with the time the lock is taken, as a holder writes it into the
// lock file: "..., od YYYY-MM-DD hh:mm:ss".
const char* ThisHolder();
// Whether a holder's text, as the lock file holds it, is this process's own
// (ThisHolder at any time).
bool NamesThisProcess(const char* text);
// The text of a holder's line (after "H ", UTF-8, blank-padded) in Mazovia
// for a message; false when it holds nothing.
bool HolderShown(const char* text, int length, char* out, int size);
