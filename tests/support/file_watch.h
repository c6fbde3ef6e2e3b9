// What the plug-in does to its own files, watched from inside the process: the
// plug-in's imports of the file functions are pointed at watchers that note
// every write, cut and flush of the lock file and of the warehouse file, then
// call the system's function.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace watch {

enum class File { Lock, Data };

struct Event {
    enum Kind { Write, Cut, Flush };
    File file;
    Kind kind;
    DWORD offset;       // Write: where; Cut: the new length
    std::string bytes;  // Write: what
};

// Points the loaded plug-in's imports (CreateFileA, CreateFileW, WriteFile,
// SetEndOfFile, FlushFileBuffers, CloseHandle) at the watchers, which take the
// offset of a write or a cut from the file pointer (SetFilePointer); the
// lock file and the warehouse file are known by these full paths. Call after
// each load of the plug-in; false when an import could not be changed.
bool WatchPlugin(HMODULE plugin, const std::string& lockPath, const std::string& dataPath);

// Notes from here on (the events noted so far are dropped).
void Start();
// Stops noting; the events noted since Start.
std::vector<Event> Stop();
// An event that reaches a file other than through the plug-in (the host's
// writes to its warehouse file); noted while noting.
void Note(const Event& event);
// How many flushes of the file were noted since Start.
int Flushes(File file);

}  // namespace watch
