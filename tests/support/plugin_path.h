// Where the plug-in DLL lies: beside the running test or benchmark program.
#pragma once

#include <windows.h>

#include <string>

inline std::string PluginPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string p(path);
    return p.substr(0, p.find_last_of('\\') + 1) + "MinusGrupy.dll";
}
