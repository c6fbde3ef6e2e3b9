// Platform functions the plug-in calls at load, intercepted in this process so that a
// test can make them answer as an older or failing system would.
#include <windows.h>
#include <psapi.h>

#include <cstring>
#include <optional>

#include "internal.h"

namespace sim {
namespace {

// An empty optional and an explicitly empty string differ: the first lets real names through, the
// second counts as a script.
std::optional<std::string> FakeFileName;  // set: the plug-in's module reports this path
bool FakeFileNameFails = false;

// By elimination: while a script is active, a module that is neither null, nor the program, nor
// TALVEN counts as the plug-in. With no script it answers false, so both fakes then pass on real
// names.
bool IsPluginModule(HMODULE module) {
    return module && module != GetModuleHandleA(nullptr) && module != GetModuleHandleA("TALVEN") &&
           (FakeFileName || FakeFileNameFails);
}

// The real name of a module, read from the process's loader data: the
// intercepted GetModuleFileNameW cannot answer for itself.
DWORD RealModuleFileName(HMODULE module, WCHAR* buffer, DWORD size) {
    // A null module stands for the program itself, which is how ProgramFolder still gets its
    // answer through the fake.
    return K32GetModuleFileNameExW(GetCurrentProcess(), module, buffer, size);
}

// Any module but the plug-in's gets its real name. The plug-in's gets the
// scripted one, cut to the buffer without a terminator, as older systems do.
DWORD __stdcall FakeGetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (!IsPluginModule(module) || (!FakeFileNameFails && !FakeFileName)) {
        WCHAR wide[MAX_PATH];
        const DWORD n = RealModuleFileName(module, wide, MAX_PATH);
        if (n == 0) return 0;
        // The explicit length n leaves the terminator out of the conversion, so it is added by
        // hand below when there is room for it.
        const int written = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(n), buffer,
                                                static_cast<int>(size), nullptr, nullptr);
        if (written <= 0) return 0;
        if (static_cast<DWORD>(written) < size) {
            buffer[written] = '\0';
            return static_cast<DWORD>(written);
        }
        return size;
    }
    // Failure is tested before the path, so it wins when both are scripted. Past this line
    // FakeFileName must hold a value, because the condition above has let everything else out.
    if (FakeFileNameFails) return 0;
    const std::string& name = *FakeFileName;
    // The comparison is strict to leave a byte for the terminator. With a size of 300, a
    // 299-character path is copied with its terminator and returns 299; a 300-character one takes
    // the branch below, fills the buffer and returns 300.
    if (name.size() < size) {
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        return static_cast<DWORD>(name.size());
    }
    std::memcpy(buffer, name.data(), size);
    return size;
}

// The same for the wide function: the scripted name (in the ANSI code page)
// widened, cut to the buffer as the system does (terminated, result size).
DWORD __stdcall FakeGetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    if (!IsPluginModule(module) || (!FakeFileNameFails && !FakeFileName)) {
        const DWORD n = RealModuleFileName(module, buffer, size);
        if (n == size && size > 0) buffer[size - 1] = L'\0';
        return n;
    }
    // A size of zero must leave here, since the cut below computes size - 1, which would wrap
    // round for an unsigned zero.
    if (FakeFileNameFails || size == 0) return 0;
    WCHAR wide[1024];
    const int n = MultiByteToWideChar(CP_ACP, 0, FakeFileName->data(), static_cast<int>(FakeFileName->size()), wide,
                                      1023);
    // Zero covers both an empty scripted path and one that needs more than 1023 wide characters.
    // The caller then sees the same answer as for an unreadable name.
    if (n <= 0) return 0;
    const DWORD length = static_cast<DWORD>(n);
    if (length < size) {
        std::memcpy(buffer, wide, length * sizeof(WCHAR));
        buffer[length] = L'\0';
        return length;
    }
    // A 400-character path with a size of 300 gives 299 characters, a terminator at index 299 and
    // the result 300. The result equal to the size is what tells the caller of the cut.
    std::memcpy(buffer, wide, (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = L'\0';
    return size;
}

}  // namespace

// The redirection is made once per process and stays. ResetPlatform withdraws the script alone,
// after which the fakes answer with real names.
void InterceptModuleFileName() {
    static bool done = false;
    if (done) return;
    done = true;
    const HMODULE kernel = GetModuleHandleA("kernel32.dll");
    auto narrow = GetProcAddress(kernel, "GetModuleFileNameA");
    auto wide = GetProcAddress(kernel, "GetModuleFileNameW");
    detail::JumpTo(reinterpret_cast<void*>(narrow), reinterpret_cast<const void*>(&FakeGetModuleFileNameA));
    detail::JumpTo(reinterpret_cast<void*>(wide), reinterpret_cast<const void*>(&FakeGetModuleFileNameW));
}

// Both values are replaced together, so nothing of an earlier script survives. An empty optional
// with fails false ends the scripting.
void ScriptPluginFileName(std::optional<std::string> path, bool fails) {
    FakeFileName = std::move(path);
    FakeFileNameFails = fails;
}

namespace detail {
void ResetPlatform() {
    FakeFileName.reset();
    FakeFileNameFails = false;
}
}  // namespace detail

}  // namespace sim

namespace sim {

// The first call measures and the second converts into a string of exactly that length. Passing
// the byte count keeps embedded zeros and adds no terminator to the result. Empty input or a
// failed measurement gives an empty string.
std::wstring WideFrom(const std::string& bytes, unsigned codePage) {
    const int n = MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

std::string BytesIn(const std::wstring& wide, unsigned codePage) {
    // The two last arguments must stay null: for CP_UTF8 the system rejects a default character or
    // a used-default flag.
    const int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& utf8) { return WideFrom(utf8, CP_UTF8); }
std::string Utf8(const std::wstring& wide) { return BytesIn(wide, CP_UTF8); }

std::string ProgramFolder() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A result equal to the buffer size means the path was cut, so it is dropped, as is a failure;
    // both end in an empty folder.
    path.resize(n < path.size() ? n : 0);
    // The backslash is kept, so a file name can be appended directly: in C:\dir\app.exe it is at
    // index 6 and seven characters remain. With no backslash, npos + 1 wraps to 0 and the result
    // is empty.
    return Utf8(path.substr(0, path.find_last_of(L'\\') + 1));
}

std::string LoadFailureText(unsigned long error) {
    const char* what = nullptr;
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            what = "there is no such file";
            break;
        case ERROR_ACCESS_DENIED:
            what = "the file cannot be read (access denied)";
            break;
        case ERROR_MOD_NOT_FOUND:
            what = "a DLL it needs was not found (TALVEN.dll, the simulated host, must lie beside the program)";
            break;
        case ERROR_PROC_NOT_FOUND:
            what = "a DLL it needs lacks a function it imports";
            break;
        case ERROR_BAD_EXE_FORMAT:
            what = "it is not a 32-bit Windows DLL";
            break;
        // Windows reports this code when a DLL's entry function returns FALSE.
        case ERROR_DLL_INIT_FAILED:
            what = "the plug-in refused to load: its start-up declined (for a missing host entry it shows a box "
                   "first, see above)";
            break;
        case ERROR_NOACCESS:
            what = "the plug-in's start-up crashed";
            break;
        default:
            break;
    }
    // An unlisted code gets the general sentence, and the number is appended in either case, so
    // the cause can still be looked up.
    std::string text = what ? what : "the system refused it";
    return text + " (system error " + std::to_string(error) + ")";
}

void* LoadPlugin(const std::string& utf8Path, std::string* why) {
    const std::wstring path = Wide(utf8Path);
    // The file is checked first because LoadLibraryW reports ERROR_MOD_NOT_FOUND both for a
    // missing file and for a missing dependency. With this check done, LoadFailureText can put
    // that code down to a dependency.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (why) *why = "there is no plug-in file " + utf8Path;
        return nullptr;
    }
    // On success why is left untouched, so callers must judge by the returned pointer and not by
    // the text.
    HMODULE module = LoadLibraryW(path.c_str());
    if (!module && why) *why = "the plug-in " + utf8Path + " did not load: " + LoadFailureText(GetLastError());
    return module;
}

}  // namespace sim
