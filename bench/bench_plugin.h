// The plug-in in a benchmark: loaded beside the program, attached and set up as
// the host does it, and detached and unloaded at the end.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "plugin_path.h"

// Null, with a message naming the benchmark, when a step fails.
inline HMODULE LoadAndSetUpPlugin(const char* bench) {
    using AttachFn = int32_t(__stdcall*)(const void* hostValue, char* buffer);
    using SetupFn = int32_t(__stdcall*)(int32_t flag);
    std::string why;
    auto plugin = static_cast<HMODULE>(sim::LoadPlugin(PluginPath(), &why));
    if (!plugin) {
        std::printf("%s: %s\n", bench, why.c_str());
        return nullptr;
    }
    auto attach = reinterpret_cast<AttachFn>(reinterpret_cast<void*>(GetProcAddress(plugin, MAKEINTRESOURCEA(30001))));
    auto setup = reinterpret_cast<SetupFn>(reinterpret_cast<void*>(GetProcAddress(plugin, MAKEINTRESOURCEA(30008))));
    static const int kHostValue = 1;
    char description[64];
    if (!attach || !setup || attach(&kHostValue, description) != 0 || setup(0) != 0) {
        std::printf("%s: the plug-in did not attach and set up\n", bench);
        FreeLibrary(plugin);
        return nullptr;
    }
    return plugin;
}

inline void DetachAndUnloadPlugin(HMODULE plugin) {
    using AttachFn = int32_t(__stdcall*)(const void* hostValue, char* buffer);
    auto attach = reinterpret_cast<AttachFn>(reinterpret_cast<void*>(GetProcAddress(plugin, MAKEINTRESOURCEA(30001))));
    if (attach) attach(nullptr, nullptr);
    FreeLibrary(plugin);
}
