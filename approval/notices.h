// What the approval and the set-up tell the user once the lock is given back,
// so that an open box never holds the other workstations.
#pragma once

// Keeps a formatted text (Mazovia) to be shown with the title "Uwaga".
// The texts are shown in the order given; at most a few are kept at a time.
void DeferNotice(const char* text);
// printf-style; the result is cut to fit one message.
void DeferNoticef(const char* format, ...);
// Shows what was kept and forgets it.
void ShowDeferredNotices();
