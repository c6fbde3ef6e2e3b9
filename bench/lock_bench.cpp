// What the approval lock and the journal cost per approval, uncontended: an
// approval of a document without lines through the installed handler, over a
// warehouse file whose records all take part (kept on the local disk by the
// simulated host), with the product's plug-in (the lock file in a local
// folder) against MinusGrupy_nolock.dll, the same
// sources built without the lock file (bench/CMakeLists.txt): it takes no
// lock and its journal keeps its entries in memory alone, so both arms run
// the same override and restore. The host's warehouse entries are the
// simulated host's in-memory file and its settings its in-memory wtyczki.ini;
// every other host entry the approval reaches does nothing. Before it prints,
// the benchmark checks that both arms made the same host calls in the same
// order (settings reads, warehouse reads and writes among them): they differ
// in the lock file's work alone. It counts the flushes of one approval after
// the first (the plug-in's imports watched: tests/support/file_watch.h), of
// the lock file and of the warehouse file. The floor beside them is what a
// journal must do at least on top of the approval without it, two flushes:
// the arm without the lock file, which before each approval opens a file
// beside the plug-in, writes a line, flushes it and closes it, and after it
// opens the warehouse file the host wrote, flushes it and closes it. Last, the
// lock file's own work of one approval, timed alone step by step. Prints the figures and a "ratio" line for each;
// never passes or fails on time.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_plugin.h"
#include "file_watch.h"
#include "simhost/settings.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"
#include "simhost/warehouse.h"

namespace {

constexpr int kApprovals = 400;
constexpr int kRounds = 5;

struct Arm {
    double microseconds = -1;     // per approval, best of kRounds runs
    std::vector<uint32_t> calls;  // the host calls of one approval, in order
    size_t settingsReads = 0;
    size_t warehouseReads = 0;
    size_t warehouseWrites = 0;
    int lockFlushes = -1;  // in an approval after the first
    int dataFlushes = -1;
};

struct Case {
    const char* name;
    int warehouses;
    int switched;  // how many have an own mode other than 2; the first ones
};

// The floor's own work: a line on the disk before an approval, the warehouse
// file on the disk after it.
void FloorBefore() {
    const std::string path = sim::ProgramFolder() + "floor.lck";
    const char line[38] = "00000000 00 0000 00000000 1 00000000\r";
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    WriteFile(file, line, sizeof line, &written, nullptr);
    FlushFileBuffers(file);
    CloseHandle(file);
}
void FloorAfter(const std::string& data) {
    const HANDLE file = CreateFileA(data.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    FlushFileBuffers(file);
    CloseHandle(file);
}

// Microseconds per approval, best of kRounds runs of kApprovals approvals.
// floor: with the floor's work around each approval.
Arm Measure(const Case& c, const std::string& dll, bool floor = false) {
    sim::Reset();
    std::vector<sim::WarehouseBytes> records;
    for (int i = 0; i < c.warehouses; ++i) {
        sim::WarehouseBytes record(sim::kWarehouseRecordSize, static_cast<uint8_t>(i));
        record[2] = 1;
        record[22] = static_cast<uint8_t>(i < c.switched ? i % 2 : 2);
        record[23] = 0;
        records.push_back(record);
    }
    // The warehouse file on the disk, which the host writes and the plug-in flushes.
    const std::string data = sim::ProgramFolder() + "lock_bench.dat";
    const HANDLE created = CreateFileA(data.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (created != INVALID_HANDLE_VALUE) CloseHandle(created);
    sim::SetWarehouseFileName(data);
    sim::SetWarehouseRecords(records);
    for (uint32_t ordinal : {52028u, 52465u, 52330u, 52331u, 52470u, 52064u, 52329u, 33197u, 52328u, 52327u})
        sim::SetBehaviour(ordinal, Nothing);
    sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call&) -> uint32_t { return 1; });

    Arm arm;
    HMODULE plugin = LoadAndSetUpPlugin("lock_bench", dll);
    if (!plugin) return arm;
    const auto handler = reinterpret_cast<HandlerFn>(sim::Table(45)->eventHandler);
    int32_t count = 0;
    uint8_t* lines[1] = {nullptr};
    double best = 1e30;
    sim::ClearCalls();
    for (int round = 0; round < kRounds; ++round) {
        const int64_t from = Now();
        for (int n = 0; n < kApprovals; ++n) {
            if (floor) FloorBefore();
            handler(0x4100, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&count)),
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lines)), 0,
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sim::Table(45))), 0, 0, 0, 0, 0);
            if (floor) FloorAfter(data);
            if (round == 0 && n == 1) {  // the second: the first may find a journal to give back
                arm.calls = sim::CallOrder();
                arm.settingsReads = sim::CallsOf(41399).size();
                arm.warehouseReads = sim::CallsOf(52286).size();
                arm.warehouseWrites = sim::CallsOf(52287).size();
            }
            sim::ClearCalls();
        }
        best = std::min(best, Microseconds(Now() - from) / kApprovals);
    }
    // The flushes of one more approval, counted.
    if (watch::WatchPlugin(plugin, sim::LockFile(), data)) {
        watch::Start();
        handler(0x4100, 0, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&count)),
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lines)), 0,
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sim::Table(45))), 0, 0, 0, 0, 0);
        arm.lockFlushes = watch::Flushes(watch::File::Lock);
        arm.dataFlushes = watch::Flushes(watch::File::Data);
        watch::Stop();
    }
    DetachAndUnloadPlugin(plugin);
    DeleteFileA(data.c_str());
    arm.microseconds = best;
    return arm;
}

std::string Us(double microseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f us", microseconds);
    return text;
}

// Microseconds for the file work of one approval over the lock file as the
// plug-in does it, step by step, in a file beside the plug-in: open it shared,
// lock the byte, read the file, write the holder's line, write and flush one
// line, mark it given back, unlock, close. steps: how many of these to do, in
// that order (1: open and close alone, ... 8: all), to see where the time goes.
double LockSteps(int steps) {
    const std::string path = sim::ProgramFolder() + "steps.lck";
    char start[182];
    std::memset(start, ' ', sizeof start);
    const char line[38] = "00000000 00 0000 00000000 1 00000000\r";
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const int64_t from = Now();
        for (int n = 0; n < kApprovals / 4; ++n) {
            GetFileAttributesA(path.c_str());
            const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            OVERLAPPED at = {};
            at.Offset = 0x7FFFFFF0;
            if (steps >= 2) LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
            DWORD done = 0;
            char text[1024];
            if (steps >= 3) {
                GetFileSize(file, nullptr);
                SetFilePointer(file, 0, nullptr, FILE_BEGIN);
                ReadFile(file, text, sizeof text, &done, nullptr);
            }
            if (steps >= 4) {
                SetFilePointer(file, 0, nullptr, FILE_BEGIN);
                WriteFile(file, start, sizeof start, &done, nullptr);
            }
            if (steps >= 5) {
                SetFilePointer(file, sizeof start, nullptr, FILE_BEGIN);
                WriteFile(file, line, sizeof line, &done, nullptr);
            }
            if (steps >= 6) FlushFileBuffers(file);
            if (steps >= 7) {
                SetFilePointer(file, sizeof start, nullptr, FILE_BEGIN);
                WriteFile(file, line, sizeof line, &done, nullptr);
            }
            if (steps >= 2) UnlockFileEx(file, 0, 1, 0, &at);
            CloseHandle(file);
        }
        best = std::min(best, Microseconds(Now() - from) / (kApprovals / 4));
    }
    DeleteFileA(path.c_str());
    return best;
}

}  // namespace

int main() {
    const std::string nolock = sim::ProgramFolder() + "MinusGrupy_nolock.dll";
    std::printf("approvals of a document without lines, %d per run, best of %d runs; the journal and the floor's "
                "file on the local disk\n",
                kApprovals, kRounds);
    std::printf("%-28s %-14s %-14s %-12s %-14s %s\n", "case", "lock, journal", "neither", "difference",
                "floor (+neither)", "lock / floor of two flushes");
    const Case cases[] = {
        {"2 warehouses, 1 switched", 2, 1},
        {"12 warehouses, 10 switched", 12, 10},
        {"55 warehouses, 50 switched", 55, 50},
        {"100 warehouses, 100 switched", 100, 100},
    };
    for (const Case& c : cases) {
        const Arm with = Measure(c, PluginPath());
        const Arm without = Measure(c, nolock);
        const Arm floorArm = Measure(c, nolock, true);
        // The same host calls in the same order: the arms differ in the lock
        // file's work alone (and both override and restore every record).
        const size_t walks = 2 * static_cast<size_t>(c.warehouses);
        if (with.microseconds < 0 || without.microseconds < 0 || floorArm.microseconds < 0 ||
            with.calls != without.calls || floorArm.calls != without.calls ||
            with.warehouseReads != walks || with.warehouseWrites != walks || without.lockFlushes != 0 ||
            without.dataFlushes != 0) {
            std::printf("%-28s the arms do not differ in the lock file alone (host calls %zu and %zu%s; settings "
                        "reads %zu and %zu, warehouse reads %zu and %zu, writes %zu and %zu): no figure\n",
                        c.name, with.calls.size(), without.calls.size(),
                        with.calls == without.calls ? ", the same" : ", not the same", with.settingsReads,
                        without.settingsReads, with.warehouseReads, without.warehouseReads, with.warehouseWrites,
                        without.warehouseWrites);
            continue;
        }
        const double floor = floorArm.microseconds;
        std::printf("%-28s %-14s %-14s %-12s %-16s %.2f\n", c.name, Us(with.microseconds).c_str(),
                    Us(without.microseconds).c_str(), Us(with.microseconds - without.microseconds).c_str(),
                    Us(floor).c_str(), with.microseconds / floor);
        std::printf("  host calls per approval in each arm: %zu (settings reads %zu, warehouse reads %zu, writes %zu)\n",
                    with.calls.size(), with.settingsReads, with.warehouseReads, with.warehouseWrites);
        std::printf("  flushes of an approval after the first: %d (lock file %d, warehouse file %d); without the "
                    "lock file: %d; the floor: 2\n",
                    with.lockFlushes + with.dataFlushes, with.lockFlushes, with.dataFlushes,
                    without.lockFlushes + without.dataFlushes);
        std::printf("ratio lock and journal against neither, %s: %.2fx\n", c.name,
                    with.microseconds / without.microseconds);
        std::printf("ratio lock and journal against the floor of two flushes, %s: %.2fx\n", c.name, with.microseconds / floor);
    }
    // Where the lock's own time goes: its file work alone, step by step.
    const char* steps[] = {"open and close", "+ lock and unlock the byte", "+ read the file", "+ write the holder's line",
                           "+ write a line", "+ flush it", "+ mark it given back"};
    std::printf("the lock file's work of one approval alone, beside the plug-in, step by step:\n");
    for (int n = 1; n <= 7; ++n) std::printf("  %-28s %s\n", steps[n - 1], Us(LockSteps(n)).c_str());
    return 0;
}
