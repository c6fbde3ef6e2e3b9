// Model host: loads the real plug-in beside the simulated TALVEN module and plays
// the host's part with a small model of its data, in a demo or interactively.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "modelhost/modes.h"
#include "modelhost/terminal.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"

namespace {

constexpr char kUsage[] =
    "Usage: modelhost.exe [demo | interactive | crash | repeat] [options]\n"
    "\n"
    "  demo          (default) loads the plug-in, sets it up, ticks groups 3 and 27 in its\n"
    "                dialog, approves a sample document and checks the outcome; it always\n"
    "                starts from fresh sample data\n"
    "  interactive   a menu: pick groups, show stock, approve the sample or a typed\n"
    "                document, show the compatibility report or the settings file, quit\n"
    "  crash         the host's process dies while it approves a document (after the\n"
    "                plug-in's override); the host starts again and the plug-in's set-up\n"
    "                gives every warehouse its own mode back; fresh sample data\n"
    "  repeat        approves the sample document --times N times on the data as it\n"
    "                is, one output line per document line; several at once share the data\n"
    "\n"
    "Options:\n"
    "  --plugin DLL            the plug-in to load (default: MinusGrupy.dll beside modelhost.exe)\n"
    "  --data DIR              the data folder (default: modelhost-data beside modelhost.exe)\n"
    "  --fresh                 start from fresh sample data (interactive keeps its data otherwise)\n"
    "  --record-size T=SIZE    the host reports SIZE as the record size of table T (44, 45, 48)\n"
    "  --missing ORDINAL       the host does not export this host entry\n"
    "  --times N               approvals of the repeat mode (default 1)\n"
    "  --help                  this text\n";

std::string Beside(const char* name) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path);
    return p.substr(0, p.find_last_of('\\') + 1) + name;
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH] = {};
    const DWORD n = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    std::string out = n > 0 && n < MAX_PATH ? std::string(full) : path;
    while (out.size() > 3 && (out.back() == '\\' || out.back() == '/')) out.pop_back();
    return out;
}

bool ParseNumber(const char* text, long low, long high, long* value) {
    char* end = nullptr;
    *value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && *value >= low && *value <= high;
}

// Returns an empty string when the arguments are fine, else what is wrong.
std::string ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "demo" || arg == "interactive" || arg == "crash" || arg == "crash-approval" ||
            arg == "repeat") {
            o->mode = arg;
        } else if (arg == "--plugin") {
            const char* v = value();
            if (!v) return "--plugin needs a DLL path";
            o->plugin = FullPath(v);
        } else if (arg == "--data") {
            const char* v = value();
            if (!v) return "--data needs a folder";
            o->data = FullPath(v);
        } else if (arg == "--fresh") {
            o->fresh = true;
        } else if (arg == "--record-size") {
            const char* v = value();
            const char* eq = v ? std::strchr(v, '=') : nullptr;
            long table = 0;
            long size = 0;
            if (!eq || !ParseNumber(std::string(v, eq).c_str(), 0, 1000, &table) ||
                !ParseNumber(eq + 1, 1, 32767, &size) || (table != 44 && table != 45 && table != 48))
                return "--record-size needs TABLE=SIZE with TABLE 44, 45 or 48 and SIZE 1 to 32767";
            o->recordSizes.emplace_back(static_cast<int32_t>(table), static_cast<int16_t>(size));
        } else if (arg == "--missing") {
            const char* v = value();
            long ordinal = 0;
            if (!v || !ParseNumber(v, 1, 65535, &ordinal)) return "--missing needs a host entry ordinal";
            o->missing.push_back(static_cast<uint32_t>(ordinal));
        } else if (arg == "--times") {
            const char* v = value();
            long times = 0;
            if (!v || !ParseNumber(v, 0, 1000000, &times)) return "--times needs a number from 0 to 1000000";
            o->times = static_cast<int>(times);
        } else if (arg == "--help" || arg == "-h" || arg == "/?") {
            o->mode = "help";
        } else {
            return "unknown argument \"" + arg + "\"";
        }
    }
    return std::string();
}

}  // namespace

void PrepareHost(host::HostModel& model, const Options& options) {
    sim::InterceptMessageBox();
    sim::Reset();
    model.Install();
    for (const auto& [table, size] : options.recordSizes)
        if (sim::Descriptor* d = sim::Table(table)) d->recordSize = size;
    for (uint32_t ordinal : options.missing) sim::SetMissing(ordinal, true);
}

int main(int argc, char** argv) {
    term::Init();
    Options options;
    options.plugin = Beside("MinusGrupy.dll");
    options.data = Beside("modelhost-data");
    const std::string problem = ParseOptions(argc, argv, &options);
    if (!problem.empty()) {
        term::Out("modelhost: " + problem + "\n\n" + kUsage);
        return 2;
    }
    if (options.mode == "help") {
        term::Out(kUsage);
        return 0;
    }
    if (options.mode == "interactive") return RunInteractive(options);
    if (options.mode == "crash") return RunCrashDemo(options);
    if (options.mode == "crash-approval") return RunCrashApproval(options);
    if (options.mode == "repeat") return RunRepeat(options);
    return RunDemo(options);
}
