// Tags that tell files apart: an open file's identity, a path in capitals.
#pragma once

#include <windows.h>

#include <cstdint>

// A tag of an open file's identity, its volume and file index: the same
// through any path or drive letter. False when the system gives none.
bool IdentityTag(HANDLE file, uint32_t* tag);
// A tag of a full path (system code page) in capitals: a file's tag where it
// cannot be opened.
uint32_t PathTag(const char* path);
