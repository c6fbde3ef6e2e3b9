// Where the lock file lies, and the settings that say so and how often a
// waiting approval reminds the user.
//
// The lock file lies in the folder named by Katalog_wspolny in [Parvolen] of
// wtyczki.ini; by default in the folder of the warehouse file the host names,
// which every process on those data shares, ordinary users write to, and each
// set of data has its own; failing that, beside the plug-in.
#pragma once

#include <windows.h>

// The size of a lock file's path in Mazovia for messages, with its terminator.
inline constexpr int kLockPathShownSize = 1024;

// At set-up: learns which data the host works on (the warehouse file that
// host entry 51425 names), where the lock file lies, how often a waiting
// approval reminds the user, and the lock file this installation used at its
// last start (Blokada_poprzednia). Changes apply from the next set-up. Where
// the lock file lies beside the plug-in for want of a warehouse file that
// exists, a notice saying so is kept (approval/notices.h).
void ReadLockSettings();

// The lock file's full path as set-up found it; empty when none is usable.
const wchar_t* LockFilePath();
// The lock file's path in Mazovia for messages, also when it is too long to use.
const char* LockPathShown();
// Whether the lock file lies in the folder of the data themselves.
bool LockBesideTheData();
// Whether it lies beside the plug-in because no folder is named and the host
// names no warehouse file that exists.
bool LockBesideThePlugin();
// How often a waiting approval reminds the user (Blokada_czekaj), in seconds.
unsigned long LockReminderSeconds();

// The lock file that a folder (with or without its closing separator) holds;
// false when there is none that fits.
bool LockFileInFolder(const wchar_t* folder, wchar_t* path);
// Whether a lock file's folder is the data folder.
bool InTheDataFolder(const wchar_t* path);
// The lock file of this installation's last start, as Blokada_poprzednia
// names it; "" when it names none.
const wchar_t* RememberedLockFilePath();
// Remembers the lock file in use now as this installation's: one write of
// Blokada_poprzednia, only when it changed and the system code page can name it.
void RememberLockFileInUse();
