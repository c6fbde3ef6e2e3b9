// Platform functions the plug-in calls at load, intercepted in this process so that a
// test can make them answer as an older or failing system would.
#include <windows.h>

#include <cstring>
#include <optional>

#include "internal.h"

namespace sim {
namespace {

std::optional<std::string> FakeFileName;  // set: the plug-in's module reports this path
bool FakeFileNameFails = false;

bool IsPluginModule(HMODULE module) {
    return module && module != GetModuleHandleA(nullptr) && module != GetModuleHandleA("TALVEN") &&
           (FakeFileName || FakeFileNameFails);
}

// Any module but the plug-in's gets its real name (through the wide function,
// which this one does not use). The plug-in's gets the scripted one, cut to the
// buffer without a terminator, as older systems do.
DWORD __stdcall FakeGetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (!IsPluginModule(module) || (!FakeFileNameFails && !FakeFileName)) {
        WCHAR wide[MAX_PATH];
        const DWORD n = GetModuleFileNameW(module, wide, MAX_PATH);
        if (n == 0) return 0;
        const int written = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(n), buffer,
                                                static_cast<int>(size), nullptr, nullptr);
        if (written <= 0) return 0;
        if (static_cast<DWORD>(written) < size) {
            buffer[written] = '\0';
            return static_cast<DWORD>(written);
        }
        return size;
    }
    if (FakeFileNameFails) return 0;
    const std::string& name = *FakeFileName;
    if (name.size() < size) {
        std::memcpy(buffer, name.c_str(), name.size() + 1);
        return static_cast<DWORD>(name.size());
    }
    std::memcpy(buffer, name.data(), size);
    return size;
}

}  // namespace

void InterceptModuleFileName() {
    static bool done = false;
    if (done) return;
    done = true;
    auto proc = GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetModuleFileNameA");
    detail::JumpTo(reinterpret_cast<void*>(proc), reinterpret_cast<const void*>(&FakeGetModuleFileNameA));
}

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
