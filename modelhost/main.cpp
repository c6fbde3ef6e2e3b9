// Model host: loads the plug-in beside the simulated TALVEN module, drives its
// entry points as the host would and shows what the host saw.
#include <windows.h>

#include <cstdio>
#include <string>

#include "simhost/simhost.h"

namespace {

std::string PluginBeside() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path);
    return p.substr(0, p.find_last_of('\\') + 1) + "MinusGrupy.dll";
}

void ShowCalls() {
    for (const sim::Call& call : sim::Calls()) {
        std::printf("  host entry %u (", call.ordinal);
        for (size_t i = 0; i < call.args.size(); ++i) std::printf("%s0x%X", i ? ", " : "", call.args[i]);
        std::printf(") -> %u", call.result);
        for (const std::string& text : call.texts) std::printf("  \"%s\"", sim::MazoviaToUtf8(text).c_str());
        std::printf("\n");
    }
    sim::ClearCalls();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 2 ? argv[2] : PluginBeside();
    sim::InterceptMessageBox();
    sim::Reset();

    std::printf("Loading %s\n", path.c_str());
    HMODULE plugin = LoadLibraryA(path.c_str());
    ShowCalls();
    if (!plugin) {
        std::printf("The plug-in refused to load.\n");
        return 1;
    }
    auto attach = reinterpret_cast<int32_t(__stdcall*)(const void*, char*)>(reinterpret_cast<void (*)()>(GetProcAddress(plugin, MAKEINTRESOURCEA(30001))));
    auto setup = reinterpret_cast<int32_t(__stdcall*)(int32_t)>(reinterpret_cast<void (*)()>(GetProcAddress(plugin, MAKEINTRESOURCEA(30008))));
    if (!attach || !setup) {
        std::printf("The plug-in does not export ordinals 30001 and 30008.\n");
        return 1;
    }

    static const int hostValue = 1;
    char description[64] = {};
    const int32_t fits = attach(&hostValue, description);
    std::printf("PluginAttach -> %d, description \"%s\"\n", fits, sim::MazoviaToUtf8(description).c_str());
    ShowCalls();
    const int32_t set = setup(0);
    std::printf("PluginSetup(0) -> %d\n", set);
    ShowCalls();
    attach(nullptr, nullptr);
    std::printf("PluginAttach(null) (detach)\n");
    ShowCalls();
    FreeLibrary(plugin);
    const bool ok = fits == 0 && set == 0;
    std::printf(ok ? "The plug-in loaded, fits the host and was set up.\n" : "The plug-in did not set up.\n");
    return ok ? 0 : 1;
}
