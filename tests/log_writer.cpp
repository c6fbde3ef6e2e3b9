// One host process of the test of several processes logging to one file: the
// simulated host with the plug-in set up, approving the same document again
// and again once the test starts them all together.
//   log_writer.exe LOG_PATH APPROVALS START_EVENT
// When a semaphore START_EVENT.ready exists, the host releases it once, set
// up, before it waits for the start, so that the test knows it is there.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_plugin.h"
#include "simhost/lines.h"
#include "simhost/settings.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"

namespace {
using HandlerFn = int32_t(__stdcall*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                      uint32_t, uint32_t, uint32_t, uint32_t);
// Groups of the document's lines; 3 and 27 are ticked.
constexpr int16_t kGroups[] = {3, 3, 12, 27, 3};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int approvals = std::atoi(argv[2]);
    HANDLE start = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (!start) return 3;

    sim::Reset();
    sim::SetIniValue("wtyczki.ini", "Parvolen", "Dziennik", argv[1]);
    std::string selection(451, '0');
    selection[3] = selection[27] = '1';
    sim::SetIniValue("wtyczki.ini", "Parvolen", "Grupy_minus", selection);
    HMODULE plugin = LoadAndSetUpPlugin("log_writer");
    if (!plugin) return 4;
    auto handler = reinterpret_cast<HandlerFn>(sim::Table(45)->eventHandler);

    constexpr int32_t kLines = sizeof kGroups / sizeof kGroups[0];
    sim::Document doc = sim::NewDocument(kLines);
    for (int32_t i = 0; i < kLines; ++i) {
        std::memcpy(doc.lines[i] + 214, &kGroups[i], 2);
        const int16_t identity[3] = {static_cast<int16_t>(i + 1), 7, 9};
        std::memcpy(doc.lines[i] + 509, identity, 6);
    }
    const HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, (std::string(argv[3]) + ".ready").c_str());
    if (ready) {
        ReleaseSemaphore(ready, 1, nullptr);
        CloseHandle(ready);
    }
    if (WaitForSingleObject(start, 60000) != WAIT_OBJECT_0) return 5;
    for (int n = 0; n < approvals; ++n) {
        sim::ClearCalls();
        handler(0x4100, 0, reinterpret_cast<uintptr_t>(doc.count), reinterpret_cast<uintptr_t>(doc.lines), 0,
                reinterpret_cast<uintptr_t>(doc.lineTable), 0, 0, 0, 0, 0);
    }
    DetachAndUnloadPlugin(plugin);
    CloseHandle(start);
    return 0;
}
