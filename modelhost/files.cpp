// The model host's file work through the wide functions, and the folder lock.
#include "modelhost/files.h"

#include <windows.h>

#include "modelhost/terminal.h"
#include "simhost/simhost.h"

namespace files {
namespace {

// Carries out the model host's file work on UTF-8 paths, widening them before they reach Windows
// and turning error codes into text through SystemText. Functions with an error pointer fill it
// only when they return false. Write goes through a temporary file and a move, while WriteProfile
// holds a FolderLock around the system's own edit of the file. LockHandle and LockDepth belong to
// the whole process: the outermost FolderLock opens and releases the lock, and nested ones only
// count.
std::string SystemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n && text ? sim::Utf8(std::wstring(text, n)) : std::string();
    if (text) LocalFree(text);
    // System messages end in a full stop and a line break, so the tail is trimmed before the
    // number is added: "Access is denied.\r\n" with error 5 becomes "Access is denied (system
    // error 5)".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.' || out.back() == ' '))
        out.pop_back();
    return (out.empty() ? std::string("system error") : out) + " (system error " + std::to_string(error) + ")";
}

// One lock per process: nested takers share it.
HANDLE LockHandle = INVALID_HANDLE_VALUE;
int LockDepth = 0;

}  // namespace

bool Exists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(sim::Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(sim::Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeFolders(const std::string& dir, std::string* error) {
    // Starts past the drive root and makes one level at a time, since CreateDirectoryW needs the
    // parent to exist. For C:\a\b it makes C:\a at i = 4 and C:\a\b at i = 6.
    for (std::size_t i = 3; i <= dir.size(); ++i) {
        if (i != dir.size() && dir[i] != '\\') continue;
        const std::string part = dir.substr(0, i);
        if (!CreateDirectoryW(sim::Wide(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            *error = "cannot create the folder " + term::Path(part) + ": " + SystemText(GetLastError());
            return false;
        }
    }
    return true;
}

bool Read(const std::string& path, std::size_t limit, std::string* bytes, std::string* error) {
    FILE* file = Open(path, "rb");
    if (!file) {
        *error = "cannot open " + term::Path(path);
        return false;
    }
    bytes->clear();
    char chunk[65536];
    // The loop stops once the size has passed limit, so at most one chunk too many is kept. With a
    // limit of 100000 and a file of 200000 bytes, two chunks give 131072 and the size check below
    // refuses it.
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes->size() <= limit) bytes->append(chunk, n);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        *error = "cannot read " + term::Path(path);
        return false;
    }
    if (bytes->size() > limit) {
        *error = term::Path(path) + " is larger than " + std::to_string(limit / 1024) + " KB, too large for a file of this model";
        return false;
    }
    return true;
}

bool Write(const std::string& path, const std::string& bytes, bool replace, std::string* error) {
    const std::wstring target = sim::Wide(path);
    // A name of this process's own, made new: no file of the user's is touched.
    const std::wstring temporary = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".new";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot write " + term::Path(sim::Utf8(temporary)) + ": " + SystemText(GetLastError());
        return false;
    }
    DWORD written = 0;
    // Flushing before the move puts the contents on disk before they take the target's name.
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size() && FlushFileBuffers(file);
    // Taken now because CloseHandle may change the last error.
    const DWORD writeError = GetLastError();
    CloseHandle(file);
    if (!ok || !MoveFileExW(temporary.c_str(), target.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        const DWORD why = ok ? GetLastError() : writeError;
        // Left in place, the temporary would make CREATE_NEW fail on this process's next write to
        // the same path.
        DeleteFileW(temporary.c_str());
        *error = (ok ? "cannot put the new " + term::Path(path) + " in place: " : "cannot write " + term::Path(path) + ": ") + SystemText(why);
        return false;
    }
    return true;
}

bool CanWrite(const std::string& dir, std::string* error) {
    const std::wstring probe = sim::Wide(dir) + L"\\modelhost." + std::to_wstring(GetCurrentProcessId()) + L".probe";
    // Windows deletes the probe when its handle closes, so it needs no removal of its own, even
    // when the process ends early.
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = SystemText(GetLastError());
        return false;
    }
    CloseHandle(file);
    return true;
}

bool Remove(const std::string& path, std::string* error) {
    // A missing file counts as removed; a missing folder gives another error code and is reported.
    if (DeleteFileW(sim::Wide(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    *error = "cannot remove " + term::Path(path) + ": " + SystemText(GetLastError());
    return false;
}

FILE* Open(const std::string& path, const char* mode) {
    return _wfopen(sim::Wide(path).c_str(), sim::Wide(mode).c_str());
}

std::wstring FromAnsi(const std::string& bytes) { return sim::WideFrom(bytes, CP_ACP); }

namespace {
std::string ToAnsi(const std::wstring& wide) { return sim::BytesIn(wide, CP_ACP); }
}  // namespace

std::optional<std::string> ReadProfile(const std::string& path, const std::string& section, const std::string& key) {
    // Passed as the default, this tells a missing key from an empty value: the first returns
    // nullopt, the second an empty string.
    static constexpr wchar_t kAbsent[] = L"\x7f<absent>";
    std::wstring value(8192, L'\0');
    const DWORD n = GetPrivateProfileStringW(FromAnsi(section).c_str(), FromAnsi(key).c_str(), kAbsent, value.data(),
                                             static_cast<DWORD>(value.size()), sim::Wide(path).c_str());
    value.resize(n);
    if (value == kAbsent) return std::nullopt;
    return ToAnsi(value);
}

bool WriteProfile(const std::string& path, const std::string& section, const std::string& key,
                  const std::string& value) {
    // Windows changes one key by rewriting the file, so another host's change made in between
    // could be lost without the lock.
    FolderLock lock(path.substr(0, path.find_last_of('\\')));
    return lock.Held() && WritePrivateProfileStringW(FromAnsi(section).c_str(), FromAnsi(key).c_str(),
                                                     FromAnsi(value).c_str(), sim::Wide(path).c_str());
}

std::string AnsiPath(const std::string& path) {
    std::wstring wide = sim::Wide(path);
    BOOL lost = FALSE;
    // WC_NO_BEST_FIT_CHARS keeps Windows from putting a similar letter in place of one the code
    // page lacks, which would name another file without setting lost.
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                        &lost);
    if (lost) {
        std::wstring shortPath(32768, L'\0');
        const DWORD n = GetShortPathNameW(wide.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
        if (n > 0 && n < shortPath.size()) wide = shortPath.substr(0, n);
    }
    return ToAnsi(wide);
}

std::string FullPath(const std::string& path) {
    const std::wstring wide = sim::Wide(path);
    std::wstring full(32768, L'\0');
    const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    std::string out = n > 0 && n < full.size() ? sim::Utf8(full.substr(0, n)) : path;
    while (out.size() > 3 && (out.back() == '\\' || out.back() == '/')) out.pop_back();
    return out;
}

FolderLock::FolderLock(const std::string& dir) {
    if (LockDepth > 0) {
        ++LockDepth;
        held_ = true;
        return;
    }
    const std::string path = dir + "\\modelhost.lock";
    HANDLE file = CreateFileW(sim::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error_ = "cannot open the data folder's lock " + term::Path(path) + ": " + SystemText(GetLastError());
        return;
    }
    const DWORD start = GetTickCount();
    for (;;) {
        // One byte at offset 0 stands for the whole folder. The lock file may be empty, since
        // Windows can lock a range past its end.
        OVERLAPPED at{};
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) break;
        const DWORD why = GetLastError();
        if (why != ERROR_LOCK_VIOLATION && why != ERROR_IO_PENDING) {
            error_ = "cannot lock " + term::Path(path) + ": " + SystemText(why);
            CloseHandle(file);
            return;
        }
        // Unsigned subtraction keeps the wait right when the tick count wraps: from 0xFFFFFFF0 to
        // 0x10 is 32 ms.
        if (GetTickCount() - start >= kWaitMs) {
            error_ = "another model host has held " + term::Path(path) + " for " + std::to_string(kWaitMs / 1000) +
                     " s; the data were left as they are";
            CloseHandle(file);
            return;
        }
        Sleep(5);
    }
    LockHandle = file;
    LockDepth = 1;
    held_ = outermost_ = true;
}

FolderLock::~FolderLock() {
    if (!held_) return;
    // The handle is released only by the outermost lock and only at depth 0, so FolderLocks must
    // end in the reverse order of their making, as nested scopes do.
    if (--LockDepth > 0 || !outermost_) return;
    OVERLAPPED at{};
    UnlockFileEx(LockHandle, 0, 1, 0, &at);
    CloseHandle(LockHandle);
    LockHandle = INVALID_HANDLE_VALUE;
}

}  // namespace files
