// The other lock files where a journal of these data may lie, taken under the
// lock as each one's version takes its lock.
#pragma once

#include <windows.h>

// The other places where a journal of these data may lie, each but the lock
// file itself: the data folder (the default of 1.1.0 on), the plug-in's own
// folder (the default of 1.0.0) and the lock file this installation used at
// its last start (Blokada_poprzednia), so that a changed Katalog_wspolny
// loses nothing. At set-up, under the lock: each that exists and holds
// anything is taken as its version takes its lock (a 1.0.0 file, "MinusGrupy
// blokada 1", opened with no sharing; a later one's byte locked); one that
// another process holds is left for a later start.
inline constexpr int kOtherLockFiles = 3;
void TakeOtherLockFiles();
int OtherLockFileCount();
// The file whole, when it is at most longest bytes; false when it cannot be read.
bool ReadOtherLockFile(int index, char* bytes, DWORD longest, DWORD* size);
// Writes bytes at offset; true when all were written.
bool WriteOtherLockFile(int index, DWORD offset, const char* bytes, DWORD length);
// Cuts the file to nothing.
void EmptyOtherLockFile(int index);
bool OtherLockFileWritable(int index);
bool OtherLockFileBesideTheData(int index);
const wchar_t* OtherLockFilePath(int index);
const char* OtherLockFileShown(int index);
// Gives them back. settled: nothing of these data is left in them, so the
// lock file in use now is remembered as this installation's (one write of
// Blokada_poprzednia, only when it changed).
void ReleaseOtherLockFiles(bool settled);
