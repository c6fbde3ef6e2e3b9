// What the approval lock and the journal cost per approval, uncontended: an
// approval of a document without lines through the installed handler, over a
// warehouse file of 5 and of 50 records that all take part, with the lock and
// the journal (the lock file in a local folder), against the same approval
// when the plug-in cannot open its lock file and so approves with neither the
// lock nor the override. The host's warehouse entries are the simulated
// host's in-memory file and its settings its in-memory wtyczki.ini; every
// other host entry the approval reaches does nothing. Before it prints, the
// benchmark checks from the host calls of each arm that they differ in the
// lock and the journal alone: the same settings reads, and the override and
// restore walks only with the lock. The floor beside them is what the
// journal must do at least: open a file, write and flush one line per
// warehouse switched, close it. Prints the figures; never passes or fails
// on time.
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

struct Arm {
    double microseconds = -1;  // per approval, best of kRounds runs
    double settingsReads = 0;  // host calls per approval
    double warehouseReads = 0;
    double warehouseWrites = 0;
};

// Microseconds per approval, best of kRounds runs of kApprovals approvals.
Arm Measure(int warehouses, bool withLock) {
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
    for (uint32_t ordinal : {52028u, 52465u, 52330u, 52331u, 52470u, 52064u, 52329u, 33197u, 52328u, 52327u})
        sim::SetBehaviour(ordinal, Nothing);
    sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call&) -> uint32_t { return 1; });

    Arm arm;
    HMODULE plugin = LoadAndSetUpPlugin("lock_bench");
    if (!plugin) return arm;
    const auto handler = reinterpret_cast<HandlerFn>(sim::Table(45)->eventHandler);
    int32_t count = 0;
    uint8_t* lines[1] = {nullptr};
    LARGE_INTEGER frequency, from, to;
    QueryPerformanceFrequency(&frequency);
    double best = 1e30;
    sim::ClearCalls();
    for (int round = 0; round < kRounds; ++round) {
        QueryPerformanceCounter(&from);
        for (int n = 0; n < kApprovals; ++n) {
            handler(0x4100, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&count)),
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lines)), 0,
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sim::Table(45))), 0, 0, 0, 0, 0);
            if (round == 0 && n == 0) {
                arm.settingsReads = static_cast<double>(sim::CallsOf(41399).size());
                arm.warehouseReads = static_cast<double>(sim::CallsOf(52286).size());
                arm.warehouseWrites = static_cast<double>(sim::CallsOf(52287).size());
            }
            sim::ClearCalls();
        }
        QueryPerformanceCounter(&to);
        best = std::min(best, 1e6 * static_cast<double>(to.QuadPart - from.QuadPart) /
                                  static_cast<double>(frequency.QuadPart) / kApprovals);
    }
    DetachAndUnloadPlugin(plugin);
    arm.microseconds = best;
    return arm;
}

// Microseconds for what the journal needs at least in one approval: open a
// file beside the plug-in, write and flush one 38-byte line per warehouse
// switched, close it.
double Floor(int lines) {
    const std::string path = sim::SharedFolder() + "\\floor.lck";
    const char line[38] = "00000000 00 0000 00000000 1 00000000\r";
    LARGE_INTEGER frequency, from, to;
    QueryPerformanceFrequency(&frequency);
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        QueryPerformanceCounter(&from);
        for (int n = 0; n < kApprovals / 4; ++n) {
            const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            for (int k = 0; k < lines; ++k) {
                DWORD written = 0;
                WriteFile(file, line, sizeof line, &written, nullptr);
                FlushFileBuffers(file);
            }
            SetFilePointer(file, 0, nullptr, FILE_BEGIN);
            SetEndOfFile(file);
            CloseHandle(file);
        }
        QueryPerformanceCounter(&to);
        best = std::min(best, 1e6 * static_cast<double>(to.QuadPart - from.QuadPart) /
                                  static_cast<double>(frequency.QuadPart) / (kApprovals / 4));
    }
    DeleteFileA(path.c_str());
    return best;
}

}  // namespace

int main() {
    std::printf("approvals of a document without lines, %d per run, best of %d runs\n", kApprovals, kRounds);
    std::printf("%-11s %-16s %-16s %-12s %-16s %s\n", "warehouses", "lock, journal", "neither", "ratio",
                "floor", "lock / floor");
    for (int warehouses : {5, 50}) {
        const Arm with = Measure(warehouses, true);
        const Arm without = Measure(warehouses, false);
        // The arms differ in the lock and the journal alone: the same settings
        // reads, the two walks (a read of every record and a write of every
        // record that takes part, in each) only with the lock.
        const double walks = 2.0 * warehouses;
        if (with.microseconds < 0 || without.microseconds < 0 || with.settingsReads != without.settingsReads ||
            with.warehouseReads != walks || with.warehouseWrites != walks || without.warehouseReads != 0 ||
            without.warehouseWrites != 0) {
            std::printf("%-11d the arms do not differ in the lock alone (settings reads %.0f and %.0f, "
                        "warehouse reads %.0f and %.0f, writes %.0f and %.0f): no figure\n",
                        warehouses, with.settingsReads, without.settingsReads, with.warehouseReads,
                        without.warehouseReads, with.warehouseWrites, without.warehouseWrites);
            continue;
        }
        // Own modes 0, 1 and 2 in turn: the records already at mode 2 need no flush.
        int switched = 0;
        for (int i = 0; i < warehouses; ++i) switched += i % 3 != 2;
        const double floor = Floor(switched);
        std::printf("%-11d %-16s %-16s %-12.2f %-16s %.2f\n", warehouses,
                    (std::to_string(with.microseconds) + " us").c_str(),
                    (std::to_string(without.microseconds) + " us").c_str(), with.microseconds / without.microseconds,
                    (std::to_string(floor) + " us").c_str(), with.microseconds / floor);
    }
    return 0;
}
