// What the approval lock and the journal cost per approval, uncontended: an
// approval of a document without lines through the installed handler, over a
// warehouse file of 5 and of 50 records that all take part, with the lock and
// the journal (the lock file in a local folder), against the same approval
// when the plug-in cannot open its lock file and so approves with neither the
// lock nor the override. The host's warehouse entries are the simulated
// host's in-memory file; every other host entry the approval reaches does
// nothing. Prints the figures; never passes or fails on time.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_plugin.h"
#include "simhost/settings.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"
#include "simhost/warehouse.h"

namespace {

constexpr int kApprovals = 400;
constexpr int kRounds = 5;

// Microseconds per approval, best of kRounds runs of kApprovals approvals.
double Measure(int warehouses, bool withLock) {
    sim::Reset();
    if (!withLock) sim::SetIniValue("wtyczki.ini", "Parvolen", "Katalog_wspolny", sim::SharedFolder() + "\\brak");
    std::vector<sim::WarehouseBytes> records;
    for (int i = 0; i < warehouses; ++i) {
        sim::WarehouseBytes record(sim::kWarehouseRecordSize, static_cast<uint8_t>(i));
        record[2] = 1;
        record[22] = static_cast<uint8_t>(i % 3);
        record[23] = 0;
        records.push_back(record);
    }
    sim::SetWarehouseRecords(records);
    for (uint32_t ordinal : {52028u, 52465u, 52330u, 52331u, 52470u, 52064u, 52329u, 33197u, 52328u, 52327u, 41399u})
        sim::SetBehaviour(ordinal, Nothing);
    sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call&) -> uint32_t { return 1; });

    HMODULE plugin = LoadAndSetUpPlugin("lock_bench");
    if (!plugin) return -1;
    const auto handler = reinterpret_cast<HandlerFn>(sim::Table(45)->eventHandler);
    int32_t count = 0;
    uint8_t* lines[1] = {nullptr};
    LARGE_INTEGER frequency, from, to;
    QueryPerformanceFrequency(&frequency);
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        QueryPerformanceCounter(&from);
        for (int n = 0; n < kApprovals; ++n) {
            handler(0x4100, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&count)),
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lines)), 0,
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sim::Table(45))), 0, 0, 0, 0, 0);
            sim::ClearCalls();
        }
        QueryPerformanceCounter(&to);
        best = std::min(best, 1e6 * static_cast<double>(to.QuadPart - from.QuadPart) /
                                  static_cast<double>(frequency.QuadPart) / kApprovals);
    }
    DetachAndUnloadPlugin(plugin);
    return best;
}

// Microseconds per CreateFileA of a file in a missing folder: what the
// approval without a lock spends on looking for it.
double FailedOpen() {
    const std::string path = sim::SharedFolder() + "\\brak\\MinusGrupy.lck";
    LARGE_INTEGER frequency, from, to;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&from);
    for (int n = 0; n < kApprovals; ++n)
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    QueryPerformanceCounter(&to);
    return 1e6 * static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart) / kApprovals;
}

}  // namespace

int main() {
    std::printf("approvals of a document without lines, %d per run, best of %d runs\n", kApprovals, kRounds);
    std::printf("%-12s %-28s %-28s %s\n", "warehouses", "with lock and journal", "no lock, no override", "difference");
    for (int warehouses : {5, 50}) {
        const double with = Measure(warehouses, true);
        const double without = Measure(warehouses, false);
        std::printf("%-12d %-28s %-28s %.1f us\n", warehouses, (std::to_string(with) + " us").c_str(),
                    (std::to_string(without) + " us").c_str(), with - without);
    }
    std::printf("of which the failed open of the missing lock file: %.1f us\n", FailedOpen());
    return 0;
}
