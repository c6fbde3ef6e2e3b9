// The set of data the host works on: its warehouse file, that file's tag, and
// the file's flush and state.
#pragma once

#include <windows.h>

#include <cstdint>

// The size of a warehouse file's name in the system code page, with its terminator.
inline constexpr int kDataFileNameSize = 260;

// At set-up: learns which warehouse file host entry 51425 names, and its tag.
void LearnDataSet();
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
// The name as the host handed it, in Mazovia for messages (its ANSI reading,
// else its Mazovia one); "" when the host named none.
const char* DataFileNameShown();
// The folder of the warehouse file, with its closing backslash, or "" (folder:
// MAX_PATH characters); returns its length.
int DataFolder(wchar_t* folder);
// A tag of a warehouse file's identity (full path): the volume and file index
// where the file can be opened (the same file through any path or drive
// letter), else its full path in capitals as the ANSI code page writes it (so
// a name that names no file keeps the tag earlier versions gave it); never 0.
// error: why it could not be opened (0: it was).
uint32_t DataFileTag(const wchar_t* path, DWORD* error);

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
