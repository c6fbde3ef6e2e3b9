// What the approval and the set-up tell the user once the lock is given back,
// so that an open box never holds the other workstations: the plug-in's own
// notices and the host contract's error boxes alike.
#pragma once

// Keeps a formatted text (Mazovia) to be shown with the title "Uwaga".
// The texts are shown in the order given; at most a few are kept at a time.
void DeferNotice(const char* text);
// printf-style; the result is cut to fit one message.
void DeferNoticef(const char* format, ...);
// Keeps a text (Mazovia) to be shown as it is, with its own title, flags 1.
void DeferMessage(const char* title, const char* text);
// Shows what was kept and forgets it; nothing while lockHeld: this process
// holds the approval lock (what is kept then waits for the lock to be given back).
void ShowDeferredNotices(bool lockHeld);
