// A copy of a damaged lock file's bytes, kept beside it under a name with the time.
#pragma once

#include <windows.h>

// Writes a copy of the lock file's bytes beside it, named with the time, and
// gives its path in Mazovia; false when no copy could be written.
bool KeepCopyOfLockFile(const char* bytes, DWORD size, char* shown, int shownSize);
// The same beside another lock file (OtherLockFilePath).
bool KeepCopyOfFile(const wchar_t* path, const char* bytes, DWORD size, char* shown, int shownSize);
