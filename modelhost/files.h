// The model host's file work: every path is UTF-8 and reaches the system
// through its wide functions, so a folder with Polish letters or spaces works
// whatever the system's ANSI code page. The model host never replaces or
// removes a file that it did not create itself unless the user asked for it
// (--fresh); the callers decide that, these helpers only do what they are told.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace files {

bool Exists(const std::string& path);  // a file, not a folder
bool IsFolder(const std::string& path);
// Creates the folder and every missing folder above it.
bool MakeFolders(const std::string& dir, std::string* error);
// The whole file, at most limit bytes; false with the reason when it cannot be read.
bool Read(const std::string& path, std::size_t limit, std::string* bytes, std::string* error);
// Writes bytes to a new file beside path (path.PID.new), then moves it over path in one step,
// so a reader sees the old file or the new one, never half of one. With
// replace false an existing file stays and the call fails.
bool Write(const std::string& path, const std::string& bytes, bool replace, std::string* error);
// True when a new file can be made in the folder (a file of this process's
// own is made and removed again); else false with the reason.
bool CanWrite(const std::string& dir, std::string* error);
// Removes the file; true when it is gone (or was never there).
bool Remove(const std::string& path, std::string* error);
// The C runtime's fopen, for a UTF-8 path.
FILE* Open(const std::string& path, const char* mode);
// A value of a Windows profile (.ini) file through the wide profile functions;
// section, key and value are bytes in the system's ANSI code page, as the
// plug-in hands them over. nullopt when the key is not there.
std::optional<std::string> ReadProfile(const std::string& path, const std::string& section, const std::string& key);
bool WriteProfile(const std::string& path, const std::string& section, const std::string& key,
                  const std::string& value);
// Bytes in the system's ANSI code page, widened.
std::wstring FromAnsi(const std::string& bytes);
// The path in the system's ANSI code page, for a program that opens files
// through the ANSI functions: as it is when every letter has an ANSI form,
// else the system's short (8.3) form of it, which has.
std::string AnsiPath(const std::string& path);
// Full path of a path as typed (UTF-8), without a trailing backslash.
std::string FullPath(const std::string& path);

// The data folder's lock: every model host that works on one folder takes it
// around each read of a data file and each read-modify-write, as a database
// locks its tables, so that no process sees another's half-written file or
// writes over another's change. It is a range lock (LockFileEx) on
// modelhost.lock in the folder; the system lets go of it when its process
// ends, however it ends. Taken again by the same process it is already held.
class FolderLock {
public:
    static constexpr unsigned kWaitMs = 10000;
    explicit FolderLock(const std::string& dir);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Held() const { return held_; }
    const std::string& Error() const { return error_; }

private:
    bool held_ = false;
    bool outermost_ = false;
    std::string error_;
};

}  // namespace files
