// The plug-in's own module handle and path, the host module, and the description.
#include "hostbind/module_state.h"

#include <cstring>

#include "common/mazovia.h"

// Holds the module's handle and path and the host's handle, which RawAttach fills at process
// attach. PluginFolder asks the system again through the stored handle, so it depends on RawAttach
// having run: with a null handle the system would name the running program's file instead.
// CopyDescription needs none of this state.
HINSTANCE PluginInstance = nullptr;
char PluginFileName[kPluginFileNameSize] = {};
HMODULE HostModuleHandle = nullptr;

namespace {
inline constexpr auto PluginDescription = "Zatwierdzanie na minus wybranych grup towarowych."_mz;
static_assert(PluginDescription.size == kDescriptionSize);
inline constexpr char kHostModuleName[] = "TALVEN";
}  // namespace

char* __stdcall CopyDescription(char* destination) {
    std::memcpy(destination, PluginDescription.c_str(), kDescriptionSize);
    return destination;
}

int PluginFolder(wchar_t* folder, int size) {
    if (size <= 0) return 0;
    const DWORD n = GetModuleFileNameW(PluginInstance, folder, static_cast<DWORD>(size));
    int length = n > 0 && n < static_cast<DWORD>(size) ? static_cast<int>(n) : 0;
    while (length > 0 && folder[length - 1] != L'\\' && folder[length - 1] != L'/') --length;
    folder[length] = L'\0';
    return length;
}

void BindHostModule() {
    if (HostModuleHandle) return;
    HostModuleHandle = GetModuleHandleA(kHostModuleName);
}

BOOL __stdcall RawAttach(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    PluginInstance = instance;
    GetModuleFileNameA(instance, PluginFileName, kPluginFileNameSize);
    // Older systems leave a cut path without its terminator.
    PluginFileName[kPluginFileNameSize - 1] = '\0';
    BindHostModule();
    return TRUE;
}
