// What the plug-in's log costs an approval: the same approval of ten lines
// (and of fifty) with the log off (no Dziennik) and on (a file in the
// temporary folder), side by side, and the append of one such block alone.
// With the log on an approval appends twice: its start entry before the
// host's handler, and its own block at its end.
//
// Every host entry is a stand-in that does nothing (five warehouse records
// that read and write at once, the backup handed out from memory prepared
// beforehand), so that what differs is the plug-in's own work: with the log
// on, the blocks it builds and their appends to the file (open, lock, size,
// the end time stamped, write, close), and now and then the move of a full
// file. The
// simulated host still logs each call.
//
// Each arm is configured before the plug-in is set up (loaded, attached and
// set up anew for each batch), so that it holds whether the setting is read
// at the set-up or at every block. Before it prints a ratio the benchmark
// checks that the arms differ in the log alone: the host sees the same calls
// in each (the same warehouse reads and writes, the same settings reads and
// writes), the file grows by the same two blocks per approval with the log on
// and does not appear with it off. Prints the figures; never passes or fails on time.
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

// The log's file module itself, built into the benchmark so that its append
// can be timed without the plug-in around it.
#include "diag/log_file.cpp"

namespace {

constexpr int kTickEvery = 5;  // lines 0, 5, 10, ... are of a ticked group
constexpr int32_t kWarehouses = 5;
constexpr int kBatches = 20;  // per arm, alternating
constexpr int kPerBatch = 50;
constexpr int kAppends = 1000;  // blocks appended alone, well within the size limit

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
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Blocks in the last bytes of the log (what the last approval added): their header lines.
int BlocksAtTheEnd(const std::string& path, int64_t bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file || bytes <= 0) {
        if (file) std::fclose(file);
        return -1;
    }
    std::string tail(static_cast<size_t>(bytes), '\0');
    const bool read = std::fseek(file, -static_cast<long>(bytes), SEEK_END) == 0 &&
                      std::fread(tail.data(), 1, tail.size(), file) == tail.size();
    std::fclose(file);
    if (!read) return -1;
    int headers = 0;
    for (size_t at = 0; at < tail.size(); at = tail.find("\r\n", at) == std::string::npos ? tail.size()
                                                                                        : tail.find("\r\n", at) + 2)
        headers += tail.compare(at, 4, "=== ") == 0 && tail.compare(at, 17, "=== koniec bloku ") != 0;
    return headers;
}

// What the host saw of one approval: the calls in order, and the counts the
// arms must share.
struct Profile {
    std::vector<uint32_t> order;
    int warehouseReads = 0;
    int warehouseWrites = 0;
    int settingsReads = 0;
    int settingsWrites = 0;
};

Profile ProfileOfCalls() {
    Profile p;
    for (const sim::Call& call : sim::Calls()) {
        p.order.push_back(call.ordinal);
        p.warehouseReads += call.ordinal == 52286;
        p.warehouseWrites += call.ordinal == 52287;
        if (call.ordinal == 41399) (call.args.at(1) == 8 ? p.settingsReads : p.settingsWrites) += 1;
    }
    return p;
}

struct Arm {
    std::vector<double> us;  // per approval
    Profile profile;         // of the last approval
    bool profileSteady = true;  // every approval of the arm made the same calls
    int64_t blockBytes = -1;    // what one approval added to the file; -1: none seen yet
    bool growthSteady = true;   // with the log on, every approval added its two blocks
    int blocks = 0;             // blocks the arm's last approval added
    bool fileTouched = false;   // with the log off, the file changed
};

// One batch of approvals of the document in a plug-in set up with the arm's setting.
bool RunBatch(StandIns* s, const sim::Document& doc, bool logOn, Arm* arm) {
    s->logOn = logOn;
    HMODULE plugin = LoadAndSetUpPlugin("log_bench");
    if (!plugin) return false;
    auto handler = reinterpret_cast<HandlerFn>(sim::Table(45)->eventHandler);
    for (int n = 0; n < kPerBatch; ++n) {
        sim::ClearCalls();
        const int64_t before = FileSize(s->logPath);
        const int64_t start = Now();
        handler(0x4100, 0, reinterpret_cast<uintptr_t>(doc.count), reinterpret_cast<uintptr_t>(doc.lines), 0,
                reinterpret_cast<uintptr_t>(doc.lineTable), 0, 0, 0, 0, 0);
        arm->us.push_back(Microseconds(Now() - start));
        const int64_t after = FileSize(s->logPath);
        Profile profile = ProfileOfCalls();
        if (arm->us.size() > 1 && profile.order != arm->profile.order) arm->profileSteady = false;
        arm->profile = std::move(profile);
        if (!logOn) {
            arm->fileTouched |= after != before;
        } else if (after <= 0 || after == before) {
            arm->growthSteady = false;  // no block written
        } else if (n > 0 && before > 0 && after > before) {
            // (The first approval after a set-up finds no group in memory
            // yet, so its start entry is shorter.)
            // The same approval gives the same blocks: their figures have fixed widths.
            if (arm->blockBytes < 0) arm->blockBytes = after - before;
            arm->growthSteady &= after - before == arm->blockBytes;
        }  // else the file was new, or a full file moved and a new one started
    }
    DetachAndUnloadPlugin(plugin);
    if (logOn) arm->blocks = BlocksAtTheEnd(s->logPath, arm->blockBytes);
    return true;
}

// The arms differ in the log alone, or why not.
std::string Difference(const Arm& off, const Arm& on) {
    const Profile& a = off.profile;
    const Profile& b = on.profile;
    if (!off.profileSteady || !on.profileSteady) return "the approvals of an arm made different host calls";
    if (a.warehouseReads != b.warehouseReads || a.warehouseWrites != b.warehouseWrites)
        return "warehouse reads " + std::to_string(a.warehouseReads) + " and " + std::to_string(b.warehouseReads) +
               ", writes " + std::to_string(a.warehouseWrites) + " and " + std::to_string(b.warehouseWrites);
    if (a.settingsReads != b.settingsReads || a.settingsWrites != b.settingsWrites)
        return "settings reads " + std::to_string(a.settingsReads) + " and " + std::to_string(b.settingsReads) +
               ", writes " + std::to_string(a.settingsWrites) + " and " + std::to_string(b.settingsWrites);
    if (a.order != b.order) return "the host calls differ in order or kind";
    if (off.fileTouched) return "with the log off the file changed";
    if (on.blockBytes <= 0 || !on.growthSteady) return "with the log on the file did not take the same blocks per approval";
    if (on.blocks != 2) return "with the log on an approval did not add two blocks";
    return {};
}

// The ten-line or fifty-line approval, off against on; false when the arms differ.
bool Compare(StandIns* s, int32_t lines, double* ratio, double* cost, int64_t* block) {
    sim::Document doc = sim::NewDocument(lines);
    for (int32_t i = 0; i < lines; ++i) {
        const int16_t group = i % kTickEvery == 0 ? 3 : 12;
        std::memcpy(doc.lines[i] + 214, &group, 2);
        const int16_t identity[3] = {static_cast<int16_t>(i + 1), 2, 3};
        std::memcpy(doc.lines[i] + 509, identity, 6);
    }
    DeleteFileA(s->logPath.c_str());
    DeleteFileA((s->logPath + ".1").c_str());
    Arm off, on;
    for (int batch = 0; batch < 2 * kBatches; ++batch)
        if (!RunBatch(s, doc, batch % 2 == 1, batch % 2 == 1 ? &on : &off)) return false;
    std::printf("%d lines (%d of a ticked group): host calls per approval %u with the log off, %u with it on\n",
                static_cast<int>(lines), static_cast<int>((lines + kTickEvery - 1) / kTickEvery),
                static_cast<unsigned>(off.profile.order.size()), static_cast<unsigned>(on.profile.order.size()));
    const std::string why = Difference(off, on);
    if (!why.empty()) {
        std::printf("  the arms do not differ in the log alone (%s): no figures\n", why.c_str());
        return false;
    }
    const double a = Median(off.us), b = Median(on.us);
    std::printf("  log off (Dziennik not set):            %9.1f us\n", a);
    std::printf("  log on (two blocks, %5lld bytes):      %9.1f us\n", static_cast<long long>(on.blockBytes), b);
    std::printf("  the log's cost per approval:           %9.1f us\n", b - a);
    *ratio = b / a;
    *cost = b - a;
    *block = on.blockBytes;
    return true;
}

// Median microseconds of appending a block of that many bytes to a fresh file
// alone, the way the plug-in appends its blocks.
double AppendAlone(const std::string& path, int64_t bytes) {
    std::vector<char> block(static_cast<size_t>(bytes), 'x');
    std::memcpy(block.data(), "\xEF\xBB\xBF", 3);
    // The end line's time, stamped under the file's lock as the plug-in's is.
    const int stampAt = static_cast<int>(bytes) - 2 - 16 - kLogStampLength;
    block[block.size() - 2] = '\r';
    block[block.size() - 1] = '\n';
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) <= 0) return -1;
    DeleteFileW(wide);
    std::vector<double> us;
    for (int n = 0; n < kAppends; ++n) {
        const int64_t start = Now();
        const bool ok = AppendLogBlock(wide, block.data(), static_cast<int>(block.size()), stampAt);
        us.push_back(Microseconds(Now() - start));
        if (!ok) return -1;
    }
    DeleteFileW(wide);
    return Median(us);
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
    for (int32_t i = 0; i < 50; ++i) s.backup.push_back(static_cast<uint8_t*>(std::malloc(515)));
    Install(&s);

    std::printf("An approval over %d warehouses, the log off against on; host entries: stand-ins that do nothing\n"
                "(the simulated host still logs each call). Medians of %d approvals per arm, in alternating\n"
                "batches of %d, the plug-in set up anew for each batch.\n",
                kWarehouses, kBatches * kPerBatch, kPerBatch);
    double ratio10 = 0, cost10 = 0, ratio50 = 0, cost50 = 0;
    int64_t block10 = 0, block50 = 0;
    const bool ten = Compare(&s, 10, &ratio10, &cost10, &block10);
    const bool fifty = Compare(&s, 50, &ratio50, &cost50, &block50);
    if (ten) {
        const double append = AppendAlone(s.logPath + ".alone", block10);
        if (append >= 0)
            std::printf("append of one block of %lld bytes alone: %.1f us (median of %d)\n",
                        static_cast<long long>(block10), append, kAppends);
        std::printf("ratio log on/off (10 lines): %.2fx\n", ratio10);
    }
    if (fifty) std::printf("ratio log on/off (50 lines): %.2fx\n", ratio50);

    DeleteFileA(s.logPath.c_str());
    DeleteFileA((s.logPath + ".1").c_str());
    for (uint8_t* entry : s.backup) std::free(entry);
    sim::Reset();
    return ten && fifty ? 0 : 1;
}
