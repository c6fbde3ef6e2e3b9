// What the plug-in's log costs an approval: the same approval with the log
// off (no Dziennik) and on (a file in the temporary folder), side by side.
//
// Every host entry is a stand-in that does nothing (five warehouse records
// that read and write at once, the backup handed out from memory prepared
// beforehand), so that what differs is the plug-in's own work: with the log
// on, the block it builds, the file's open, lock, append and close, and now
// and then the move of a full file. The simulated host still logs each call.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_plugin.h"
#include "simhost/lines.h"
#include "simhost/settings.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"

namespace {

constexpr int32_t kLines = 50;
constexpr int kTickEvery = 5;  // lines 0, 5, 10, ... are of a ticked group
constexpr int32_t kWarehouses = 5;
constexpr int kBatches = 20;
constexpr int kPerBatch = 50;

struct StandIns {
    std::string selection;
    std::string logPath;
    bool logOn = false;
    sim::Descriptor warehouseFile = {};
    uint8_t warehouseRecord[210] = {};
    std::vector<uint8_t*> backup;
};

void Install(StandIns* s) {
    for (uint32_t ordinal : {52028u, 52465u, 52330u, 52331u, 52470u, 52064u, 52329u, 33197u, 52228u, 52232u, 52235u,
                             52230u, 52302u})
        sim::SetBehaviour(ordinal, Nothing);
    sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call&) -> uint32_t { return 1; });
    s->warehouseFile.recordSize = 210;
    s->warehouseFile.current = s->warehouseRecord;
    s->warehouseRecord[2] = 1;
    sim::SetBehaviour(51425, [s](sim::Call& call) -> uint32_t {
        *reinterpret_cast<sim::Descriptor**>(call.args[1]) = &s->warehouseFile;
        return 1;
    });
    sim::SetBehaviour(50516, [](sim::Call& call) -> uint32_t {
        *reinterpret_cast<int32_t*>(call.args[3]) = kWarehouses;
        return 1;
    });
    sim::SetBehaviour(52286, [](sim::Call&) -> uint32_t { return 1; });
    sim::SetBehaviour(52287, [](sim::Call&) -> uint32_t { return 1; });
    sim::SetBehaviour(41399, [s](sim::Call& call) -> uint32_t {
        const std::string key = call.texts.at(2);
        if (call.args[1] != 8) return 0;  // the journal's writes
        auto more = reinterpret_cast<va_list>(call.args[5]);
        const int width = va_arg(more, int);
        char* buffer = va_arg(more, char*);
        const std::string* value = key == "Grupy_minus" ? &s->selection
                                   : key == "Dziennik" && s->logOn ? &s->logPath
                                                                   : nullptr;
        if (!value) return 1;
        const size_t n = std::min(value->size(), static_cast<size_t>(width));
        std::memcpy(buffer, value->data(), n);
        buffer[n] = '\0';
        return 0;
    });
    sim::SetBehaviour(52328, [s](sim::Call& call) -> uint32_t {
        *reinterpret_cast<uint8_t***>(call.args[0]) = s->backup.data();
        *reinterpret_cast<int32_t*>(call.args[1]) = 1;
        return 1;
    });
    sim::SetBehaviour(52327, [](sim::Call& call) -> uint32_t {
        *reinterpret_cast<uint8_t***>(call.args[0]) = nullptr;
        return 1;
    });
}

int64_t FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

}  // namespace

int main() {
    sim::InterceptMessageBox();
    sim::Reset();

    static StandIns s;
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    s.logPath = std::string(temp) + "minusgrupy-log-bench-" + std::to_string(GetCurrentProcessId()) + ".txt";
    s.selection.assign(451, '0');
    s.selection[3] = '1';
    for (int32_t i = 0; i < kLines; ++i) s.backup.push_back(static_cast<uint8_t*>(std::malloc(515)));
    Install(&s);

    HMODULE plugin = LoadAndSetUpPlugin("log_bench");
    if (!plugin) return 1;
    auto handler = reinterpret_cast<HandlerFn>(sim::Table(45)->eventHandler);
    sim::Document doc = sim::NewDocument(kLines);
    for (int32_t i = 0; i < kLines; ++i) {
        const int16_t group = i % kTickEvery == 0 ? 3 : 12;
        std::memcpy(doc.lines[i] + 214, &group, 2);
        const int16_t identity[3] = {static_cast<int16_t>(i + 1), 2, 3};
        std::memcpy(doc.lines[i] + 509, identity, 6);
    }

    // The log's setting is read at set-up: each batch starts with one, outside the timing.
    using SetupFn = int32_t(__stdcall*)(int32_t flag);
    auto setup = reinterpret_cast<SetupFn>(reinterpret_cast<void*>(GetProcAddress(plugin, MAKEINTRESOURCEA(30008))));
    std::vector<double> off, on;
    int64_t written = 0;
    for (int batch = 0; batch < 2 * kBatches; ++batch) {
        s.logOn = batch % 2 == 1;
        if (setup(0) != 0) {
            std::printf("log_bench: the set-up failed\n");
            return 1;
        }
        for (int n = 0; n < kPerBatch; ++n) {
            sim::ClearCalls();
            const int64_t before = s.logOn ? FileSize(s.logPath) : 0;
            const int64_t start = Now();
            handler(0x4100, 0, reinterpret_cast<uintptr_t>(doc.count), reinterpret_cast<uintptr_t>(doc.lines), 0,
                    reinterpret_cast<uintptr_t>(doc.lineTable), 0, 0, 0, 0, 0);
            const double us = Microseconds(Now() - start);
            (s.logOn ? on : off).push_back(us);
            if (s.logOn && n == 0 && batch == 1) written = FileSize(s.logPath) - before;
        }
    }
    const size_t callsPerApproval = sim::Calls().size();

    const double a = Median(off), b = Median(on);
    std::printf("An approval of %d lines (%d of a ticked group) over %d warehouses, the log off against on.\n",
                kLines, (kLines + kTickEvery - 1) / kTickEvery, kWarehouses);
    std::printf("Host entries: stand-ins that do nothing; the simulated host still logs each of the %u calls.\n"
                "Medians of %d approvals each, in alternating batches of %d.\n",
                static_cast<unsigned>(callsPerApproval), kBatches * kPerBatch, kPerBatch);
    std::printf("  log off (Dziennik not set):             %9.1f us\n", a);
    std::printf("  log on (one block of %5lld bytes):      %9.1f us\n", static_cast<long long>(written), b);
    std::printf("  the log's cost per approval:            %9.1f us (ratio on / off %.2f)\n", b - a, b / a);

    DetachAndUnloadPlugin(plugin);
    DeleteFileA(s.logPath.c_str());
    DeleteFileA((s.logPath + ".1").c_str());
    for (uint8_t* entry : s.backup) std::free(entry);
    sim::Reset();
    return 0;
}
