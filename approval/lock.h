// The approval lock: one lock file per set of data, shared by every host
// process that works on those data, held for the whole approval sequence.
#pragma once

#include <windows.h>

#include <cstdint>

// At set-up: learns which data the host works on (the warehouse file that
// host entry 51425 names), where the lock file lies and how often a waiting
// approval reminds the user. Changes apply from the next set-up. Where the
// lock file lies beside the plug-in for want of a warehouse file that exists,
// a notice saying so is kept (approval/notices.h).
void ReadLockSettings();

enum class LockState {
    Held,          // the lock is ours; the lock file can be written
    HeldReadOnly,  // the lock is ours, but the lock file can only be read
    Busy,          // another process holds it (only when not waiting)
    Unavailable,   // there is no lock file to be had
};
// Takes the lock. wait: as long as another process holds it, the user is told
// who holds it, and reminded at the set interval; an approval never goes on
// while another process's override may be in force. !wait: one try.
LockState TakeApprovalLock(bool wait);
// Gives the lock back; nothing when it is not held.
void ReleaseApprovalLock();
// At unload: closes the signal that wakes a waiter on this machine at a release.
void CloseReleaseSignal();

// The held lock file (INVALID_HANDLE_VALUE when not held).
HANDLE LockFileHandle();
// Whether the lock file lies in the folder of the data themselves.
bool LockBesideTheData();
// Whether it lies beside the plug-in because no folder is named and the host
// names no warehouse file that exists.
bool LockBesideThePlugin();
// Writes a copy of the lock file's bytes beside it, named with the time, and
// gives its path in Mazovia; false when no copy could be written.
bool KeepCopyOfLockFile(const char* bytes, DWORD size, char* shown, int shownSize);
// The same beside another lock file (OtherLockFilePath).
bool KeepCopyOfFile(const wchar_t* path, const char* bytes, DWORD size, char* shown, int shownSize);
// The lock file's path in Mazovia for messages, also when it is too long to use.
const char* LockPathShown();
// The lock file's full path as set-up found it; empty when none is usable.
const wchar_t* LockFilePath();
// How often a waiting approval reminds the user (Blokada_czekaj), in seconds.
unsigned long LockReminderSeconds();
// The text of a holder's line (after "H ", UTF-8, blank-padded) in Mazovia
// for a message; false when it holds nothing.
bool HolderShown(const char* text, int length, char* out, int size);
// Who this process is, as a holder writes it into the lock file (UTF-8).
const char* ThisHolder();
// Tells the data sets apart: a tag of the warehouse file's identity; 0 when
// the host names no warehouse file the plug-in can find.
uint32_t DataSetTag();
// How the warehouse file's name that the host handed (bytes of its code page)
// was read: no name (None), a name that names no existing file either as the
// system's ANSI code page reads it or as Mazovia does (NoFile), or the code
// page in which it names one.
enum class DataNameReading { None, NoFile, Ansi, Mazovia };
DataNameReading DataFileNameReading();
// The warehouse file's full path; "" unless the name names an existing file.
const wchar_t* DataFilePath();
// The same in the system's ANSI code page; "" where it cannot write it.
const char* DataFileName();
// The name as read in the ANSI code page (Ansi) or in Mazovia (Mazovia), a
// full path where it has one; "" where it reads as none.
const wchar_t* DataFileNameRead(DataNameReading reading);
// The warehouse file's size and last-write time, which every write to it moves.
struct DataFileState {
    DWORD sizeLow, sizeHigh;
    FILETIME lastWrite;
};
// Asks the system to put what the host wrote to the warehouse file on the
// disk, and then gives the file's state; false (and nothing flushed) when the
// plug-in cannot open that file for writing.
bool FlushDataFile(DataFileState* state);
// The warehouse file's state now; false when it cannot be had.
bool ReadDataFileState(DataFileState* state);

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
HANDLE OtherLockFileHandle(int index);
bool OtherLockFileWritable(int index);
bool OtherLockFileBesideTheData(int index);
const wchar_t* OtherLockFilePath(int index);
const char* OtherLockFileShown(int index);
// Gives them back. settled: nothing of these data is left in them, so the
// lock file in use now is remembered as this installation's (one write of
// Blokada_poprzednia, only when it changed).
void ReleaseOtherLockFiles(bool settled);

// Where the data of a data tag lie, for lines of that tag in a lock file
// outside the data folder. Each set of data notes its warehouse file beside
// such a lock file once (MinusGrupy.dane.TTTTTTTT, written at set-up under
// the lock when missing or different); a later holder of other data reads it.
void NoteDataFolder();
enum class DataAt {
    There,    // the noted file is there, and it is those data
    Gone,     // the noted path holds no file now, or other data
    Unknown,  // no note, or the path cannot be looked at now
};
// file: the noted warehouse file (system code page), "" when none.
DataAt WhereDataAre(uint32_t tag, char* file, int size);

// The stored form's fixed start, which the lock writes and a waiter reads:
// the header, then the holder's line (who holds the lock, since when).
inline constexpr char kLockHeader[] = "MinusGrupy blokada 2\r\n";
inline constexpr DWORD kLockHeaderLength = sizeof kLockHeader - 1;
inline constexpr DWORD kHolderLength = 160;  // "H " + text, blank-padded, the count, CRLF
inline constexpr DWORD kJournalStart = kLockHeaderLength + kHolderLength;
// The holder line's last bytes before its CRLF say how many journal lines the
// file holds: '\0' NNNN ' ' CCCCCCCC (NNNN in hexadecimal, CCCCCCCC FNV-1a over
// NNNN). Every reader of the holder's text stops at the NUL, so earlier
// versions show the holder as before; they write their line without it.
inline constexpr DWORD kLineCountAt = 144;  // within the holder's line
inline constexpr DWORD kLineCountLength = 14;
inline constexpr DWORD kHolderTextLength = kLineCountAt - 2;
