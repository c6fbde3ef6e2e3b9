// How long the plug-in takes to reconcile a 5,000-line document after an
// approval, beside copying the same bytes with memcpy.
//
// The approval goes through the handler that the plug-in installs, as the host
// sends it. Every host entry is replaced by a stand-in that does nothing (the
// backup is handed out from memory prepared beforehand), so that what is timed
// is the plug-in's own work; the simulated host still logs each call, which
// costs well under a microsecond per call.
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

constexpr int32_t kLines = 5000;
constexpr size_t kLineBytes = 515;
constexpr int kGroups = 451;
constexpr int kSelectEvery = 10;  // groups 0, 10, 20, ... are selected
constexpr int kRounds = 60;

// Stand-ins for every host entry the approval reaches.
void InstallStandIns(uint8_t** backup, std::string* selection, int64_t* reconcileStart, int64_t* reconcileEnd) {
    for (uint32_t ordinal : {52028u, 52465u, 52330u, 52331u, 52470u, 52064u, 52329u, 33197u, 51425u, 50516u, 52228u,
                             52232u, 52235u, 52286u, 52287u, 52230u, 52302u})
        sim::SetBehaviour(ordinal, Nothing);
    sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call&) -> uint32_t { return 1; });
    sim::SetBehaviour(52256, [reconcileStart](sim::Call& call) -> uint32_t {
        const auto table = static_cast<int32_t>(call.args[0]);
        if (table == 44) *reconcileStart = Now();
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sim::Table(table)));
    });
    sim::SetBehaviour(41399, [selection](sim::Call& call) -> uint32_t {
        auto more = reinterpret_cast<va_list>(call.args[5]);
        (void)va_arg(more, int);
        char* buffer = va_arg(more, char*);
        std::memcpy(buffer, selection->c_str(), selection->size() + 1);
        return 0;
    });
    sim::SetBehaviour(52328, [backup](sim::Call& call) -> uint32_t {
        *reinterpret_cast<uint8_t***>(call.args[0]) = backup;
        *reinterpret_cast<int32_t*>(call.args[1]) = 1;
        return 1;
    });
    sim::SetBehaviour(52327, [reconcileEnd](sim::Call& call) -> uint32_t {
        *reinterpret_cast<uint8_t***>(call.args[0]) = nullptr;
        *reconcileEnd = Now();
        return 1;
    });
}

}  // namespace

int main() {
    sim::InterceptMessageBox();
    sim::Reset();

    HMODULE plugin = LoadAndSetUpPlugin("reconcile_bench");
    if (!plugin) return 1;
    auto handler = reinterpret_cast<HandlerFn>(sim::Table(45)->eventHandler);

    // The document: groups 0 to 450 in turn, distinct non-zero identities.
    sim::Document doc = sim::NewDocument(kLines);
    int blanked = 0;
    for (int32_t i = 0; i < kLines; ++i) {
        uint8_t* line = doc.lines[i];
        for (size_t k = 0; k < kLineBytes; ++k) line[k] = static_cast<uint8_t>(k * 7 + i);
        const int16_t group = static_cast<int16_t>(i % kGroups);
        std::memcpy(line + 214, &group, 2);
        const int16_t identity[3] = {static_cast<int16_t>(i + 1), static_cast<int16_t>(i / 7 + 1), 3};
        std::memcpy(line + 509, identity, 6);
        if (group % kSelectEvery == 0) ++blanked;
    }
    std::string selection(kGroups, '0');
    for (int g = 0; g < kGroups; g += kSelectEvery) selection[static_cast<size_t>(g)] = '1';

    std::vector<uint8_t*> backupEntries(kLines);
    for (auto& entry : backupEntries) entry = static_cast<uint8_t*>(std::malloc(kLineBytes));
    int64_t reconcileStart = 0, reconcileEnd = 0;
    InstallStandIns(backupEntries.data(), &selection, &reconcileStart, &reconcileEnd);

    std::vector<double> approval, reconcile, copying;
    volatile size_t lineBytes = kLineBytes;  // a real call of memcpy, as in the plug-in
    for (int round = 0; round < kRounds; ++round) {
        sim::ClearCalls();
        const int64_t start = Now();
        handler(0x4100, 0, reinterpret_cast<uintptr_t>(doc.count), reinterpret_cast<uintptr_t>(doc.lines), 0,
                reinterpret_cast<uintptr_t>(doc.lineTable), 0, 0, 0, 0, 0);
        const int64_t end = Now();
        approval.push_back(Microseconds(end - start));
        reconcile.push_back(Microseconds(reconcileEnd - reconcileStart));

        const int64_t copyStart = Now();
        for (int32_t i = 0; i < kLines; ++i) std::memcpy(backupEntries[i], doc.lines[i], lineBytes);
        for (int32_t i = 0; i < kLines; ++i) std::memcpy(doc.lines[i], backupEntries[i], lineBytes);
        for (int32_t i = 0; i < kLines; ++i) std::memcpy(backupEntries[i], doc.lines[i], lineBytes);
        copying.push_back(Microseconds(Now() - copyStart));
    }
    const size_t callsPerApproval = sim::Calls().size();

    const double a = Median(approval), r = Median(reconcile), c = Median(copying);
    std::printf("Reconciling %d lines of %u bytes after an approval; groups 0, %d, %d, ... selected (%d lines blanked).\n",
                kLines, static_cast<unsigned>(kLineBytes), kSelectEvery, 2 * kSelectEvery, blanked);
    std::printf("Host entries: stand-ins that do nothing, the backup handed out from memory prepared beforehand;\n"
                "the simulated host still logs each of the %u calls of one approval. Medians of %d rounds.\n",
                static_cast<unsigned>(callsPerApproval), kRounds);
    std::printf("  reconciliation (from its look-up of table 44 to the return of the backup): %9.1f us\n", r);
    std::printf("  whole approval through the installed handler:                            %9.1f us\n", a);
    std::printf("  memcpy of the same bytes, line by line (3 x 515 x 5,000 = 7,725,000):   %9.1f us\n", c);
    std::printf("  ratio reconciliation / memcpy: %.2f (aim: 3 or less); whole approval / memcpy: %.2f\n", r / c,
                a / c);

    for (auto* entry : backupEntries) std::free(entry);
    DetachAndUnloadPlugin(plugin);
    sim::Reset();
    return 0;
}
