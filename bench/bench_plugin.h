// The plug-in in a benchmark: loaded beside the program, attached and set up as
// the host does it, and detached and unloaded at the end.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "plugin_path.h"
#include "simhost/simhost.h"

// The event handler of Tspr_dok as the host calls it.
using HandlerFn = int32_t(__stdcall*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                      uint32_t, uint32_t, uint32_t, uint32_t);

// A host entry that does nothing, for the behaviours of the simulated host.
inline uint32_t Nothing(sim::Call&) { return 0; }

// The performance counter, and its ticks in microseconds.
inline int64_t Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}
inline double Microseconds(int64_t ticks) {
    static const double perSecond = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return 1e6 * static_cast<double>(ticks) / perSecond;
}

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Null, with a message naming the benchmark, when a step fails. path: the
// plug-in's DLL (UTF-8), by default the product's beside the program.
inline HMODULE LoadAndSetUpPlugin(const char* bench, const std::string& path = PluginPath()) {
    using AttachFn = int32_t(__stdcall*)(const void* hostValue, char* buffer);
    using SetupFn = int32_t(__stdcall*)(int32_t flag);
    std::string why;
    auto plugin = static_cast<HMODULE>(sim::LoadPlugin(path, &why));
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
