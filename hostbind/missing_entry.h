// The box that tells the user a host entry is missing, and the user's Ignore that lasts.
#pragma once

#include <cstdint>

// Asks the user about a host entry the host lacks: 1 when the plug-in goes on
// without it (Ignore, now or once before: nothing asks again), 0 otherwise (Abort).
int __stdcall ReportMissingHostEntry(uint32_t ordinal);
