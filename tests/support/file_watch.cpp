// The plug-in's file functions, watched through its import address table.
#include "file_watch.h"

#include <cstring>
#include <map>

namespace watch {
namespace {

using CreateFileAFn = HANDLE(WINAPI*)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using CreateFileWFn = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
using WriteFileFn = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
using HandleFn = BOOL(WINAPI*)(HANDLE);

// The Real pointers stay null until Patch finds the matching import. A watcher is reached through
// a patched slot, and Patch fills the pointer before it redirects the slot, so no watcher called
// that way meets a null one.
CreateFileAFn RealCreateFileA = nullptr;
CreateFileWFn RealCreateFileW = nullptr;
WriteFileFn RealWriteFile = nullptr;
HandleFn RealSetEndOfFile = nullptr;
HandleFn RealFlushFileBuffers = nullptr;
HandleFn RealCloseHandle = nullptr;

std::wstring LockPath, DataPath;  // in capitals
std::map<HANDLE, File> Open;      // the plug-in's handles to the two files
std::vector<Event> Noted;
bool Noting = false;

// Windows file names ignore case, so both sides of the comparison in Opened go through here. The
// match is still by text: a relative or otherwise different spelling of the same file is not
// recognised.
std::wstring Upper(std::wstring path) {
    if (!path.empty()) CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
    return path;
}

std::wstring WideOf(const char* text, UINT codePage) {
    const int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    // With length -1 the count n includes the terminating null: four ASCII characters give n = 5
    // and a string of 4, whose own terminator takes the fifth. A failed conversion (n = 0) and an
    // empty text (n = 1) both give an empty string.
    std::wstring out(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
    if (n > 1) MultiByteToWideChar(codePage, 0, text, -1, out.data(), n);
    return out;
}

void Opened(HANDLE handle, const std::wstring& path) {
    if (handle == INVALID_HANDLE_VALUE) return;
    const std::wstring upper = Upper(path);
    if (upper == LockPath) Open[handle] = File::Lock;
    else if (upper == DataPath) Open[handle] = File::Data;
}

// Null for a handle to any other file, which the watchers then pass through without noting. The
// pointer leads into the map and holds until that handle is erased.
const File* Watched(HANDLE handle) {
    const auto found = Open.find(handle);
    return found == Open.end() ? nullptr : &found->second;
}

HANDLE WINAPI WatchCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD how,
                               DWORD flags, HANDLE model) {
    const HANDLE handle = RealCreateFileA(name, access, share, security, how, flags, model);
    // CreateFile reports through the last error even on success (ERROR_ALREADY_EXISTS, for one),
    // and the conversion and map work below may change it. It is saved here and put back so that
    // the plug-in sees the system's own value.
    const DWORD error = GetLastError();
    if (name) Opened(handle, WideOf(name, CP_ACP));
    SetLastError(error);
    return handle;
}

HANDLE WINAPI WatchCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD how,
                               DWORD flags, HANDLE model) {
    const HANDLE handle = RealCreateFileW(name, access, share, security, how, flags, model);
    const DWORD error = GetLastError();
    if (name) Opened(handle, name);
    SetLastError(error);
    return handle;
}

// Where the plug-in's last SetFilePointer left the handle.
DWORD Position(HANDLE file) { return SetFilePointer(file, 0, nullptr, FILE_CURRENT); }

BOOL WINAPI WatchWriteFile(HANDLE file, LPCVOID bytes, DWORD length, LPDWORD written, LPOVERLAPPED overlapped) {
    const File* which = Watched(file);
    // Taken before the real call, because a synchronous write moves the file pointer on: 10 bytes
    // written at 100 leave it at 110, while the event must say 100.
    const DWORD at = which ? Position(file) : 0;
    const BOOL ok = RealWriteFile(file, bytes, length, written, overlapped);
    // The event holds the bytes the system reports as written, not those asked for. A failed or
    // empty write leaves no event, nor does one without a count pointer.
    if (ok && which && written && *written > 0)
        Note({*which, Event::Write, at, std::string(static_cast<const char*>(bytes), *written)});
    return ok;
}

BOOL WINAPI WatchSetEndOfFile(HANDLE file) {
    const File* which = Watched(file);
    const DWORD at = which ? Position(file) : 0;
    const BOOL ok = RealSetEndOfFile(file);
    if (ok && which) Note({*which, Event::Cut, at, {}});
    return ok;
}

BOOL WINAPI WatchFlushFileBuffers(HANDLE file) {
    const File* which = Watched(file);
    const BOOL ok = RealFlushFileBuffers(file);
    if (ok && which) Note({*which, Event::Flush, 0, {}});
    return ok;
}

BOOL WINAPI WatchCloseHandle(HANDLE handle) {
    // Forgotten before the real close: once closed, the system may hand the same value out again,
    // and a late erase could drop the new file's entry.
    Open.erase(handle);
    return RealCloseHandle(handle);
}

// The slot of the plug-in's import of a kernel32 function, or null.
void** ImportSlot(HMODULE module, const char* function) {
    auto* base = reinterpret_cast<uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + d->Name), "KERNEL32.dll") != 0) continue;
        // The loader overwrites the FirstThunk array with function addresses, so the names are
        // read from the parallel OriginalFirstThunk array. Both are walked in step: the name at
        // index i belongs to the slot at index i.
        const DWORD namesAt = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + namesAt);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has no name record, so its value must not be followed as an
            // address.
            if (names->u1.Ordinal & IMAGE_ORDINAL_FLAG32) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
                return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

// Protect, write, restore: the slot then leads to the watcher. A function the
// module does not import is never called by it.
template <typename Fn>
bool Patch(HMODULE module, const char* function, Fn watcher, Fn* real) {
    void** slot = ImportSlot(module, function);
    if (!slot) return true;
    DWORD was = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &was)) return false;
    // On a second patch of the same load the slot already holds the watcher. Saving that as the
    // real function would make the watcher call itself without end.
    if (*slot != reinterpret_cast<void*>(watcher)) *real = reinterpret_cast<Fn>(*slot);
    *slot = reinterpret_cast<void*>(watcher);
    // VirtualProtect fails without a place for the old protection, so was serves as both input and
    // output.
    VirtualProtect(slot, sizeof *slot, was, &was);
    return true;
}

}  // namespace

bool WatchPlugin(HMODULE plugin, const std::string& lockPath, const std::string& dataPath) {
    LockPath = Upper(WideOf(lockPath.c_str(), CP_ACP));
    DataPath = Upper(WideOf(dataPath.c_str(), CP_ACP));
    // Handles of an earlier load mean nothing now, and the system may reuse their values for
    // unrelated files.
    Open.clear();
    bool all = Patch(plugin, "CreateFileA", &WatchCreateFileA, &RealCreateFileA);
    // Patch stands before && so that it runs even when an earlier one failed; the other way round,
    // the first failure would leave the remaining imports unwatched.
    all = Patch(plugin, "CreateFileW", &WatchCreateFileW, &RealCreateFileW) && all;
    all = Patch(plugin, "WriteFile", &WatchWriteFile, &RealWriteFile) && all;
    all = Patch(plugin, "SetEndOfFile", &WatchSetEndOfFile, &RealSetEndOfFile) && all;
    all = Patch(plugin, "FlushFileBuffers", &WatchFlushFileBuffers, &RealFlushFileBuffers) && all;
    all = Patch(plugin, "CloseHandle", &WatchCloseHandle, &RealCloseHandle) && all;
    return all;
}

void Start() {
    Noted.clear();
    Noting = true;
}

// Hands the list over by moving it, so a count from Flushes has to be taken before this call.
std::vector<Event> Stop() {
    Noting = false;
    return std::move(Noted);
}

// The watchers and direct callers share this one gate and list, so host writes and plug-in writes
// stand in the order they were noted.
void Note(const Event& event) {
    if (Noting) Noted.push_back(event);
}

int Flushes(File file) {
    int n = 0;
    for (const Event& e : Noted) n += e.file == file && e.kind == Event::Flush;
    return n;
}

}  // namespace watch
