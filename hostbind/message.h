// The plug-in's messages to the user through the host, and who notes them.
#pragma once

#include <cstdint>

// Told of every message the plug-in shows (Mazovia title, which may be null,
// and text as the user reads it), before it is shown.
using MessageObserver = void (*)(const char* title, const char* text);
// The log sets itself here once it knows its setting; null: no one notes.
void SetMessageObserver(MessageObserver observer);

// Notes a message that the caller shows through another host entry (a
// notice, a formatted box, a plain error box).
void NoteHostMessage(const char* title, const char* text);
// Host entry 52028 (title, text, flags), noted first.
int32_t ShowHostMessage(const char* title, const char* text, uint32_t flags);
