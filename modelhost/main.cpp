// Model host: loads the real plug-in beside the simulated TALVEN module and plays
// the host's part with a small model of its data, in a demo or interactively.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "modelhost/files.h"
#include "modelhost/crash.h"
#include "modelhost/demo.h"
#include "modelhost/host_start.h"
#include "modelhost/interactive.h"
#include "modelhost/repeat.h"
#include "modelhost/terminal.h"
#include "simhost/simhost.h"
#include "simhost/tables.h"

namespace {

// Turns the command line into an Options value and hands it to one of the five mode runners.
// Arguments gives the words as UTF-8, ParseOptions walks them once from left to right and then
// checks the rules that span several options, and main fills in the default data folder and picks
// the runner. An argument problem travels back as plain text: main prints it above this usage text
// and ends with 2, help ends with 0, and a runner's result becomes the exit code. The default
// plug-in path is set before parsing, the data folder after it, because that one depends on the
// mode finally chosen.
constexpr char kUsage[] =
    "Usage: modelhost.exe [demo | interactive | crash | repeat] [options]\n"
    "\n"
    "  demo          (default) loads the plug-in, sets it up, ticks groups 3 and 27\n"
    "                in its dialog, approves a sample document and checks the\n"
    "                outcome; it needs a data folder without data, or --fresh\n"
    "  interactive   a menu: pick groups, show stock, approve the sample or a typed\n"
    "                document, show the compatibility report or the settings file\n"
    "  crash         the host's process dies while it approves a document (after\n"
    "                the plug-in's override); the host starts again and the\n"
    "                plug-in's set-up gives every warehouse its own mode back; it\n"
    "                needs a data folder without data, or --fresh\n"
    "  repeat        approves the sample document --times N times on the data as it\n"
    "                is; several at once share the data. Each document line of\n"
    "                each approval is printed as\n"
    "                  LINE n good warehouse group mode pass outcome issued asked\n"
    "                n: the approval, from 1; mode: the warehouse mode the host's\n"
    "                processing saw; pass: 1 the host's handler, 2 its further\n"
    "                processing; outcome: 1 issued in full, 2 capped at the\n"
    "                stock, 3 refused, 0 not processed; issued, asked: the\n"
    "                quantities. Each message of the host is printed as\n"
    "                \"MESSAGE title: text\", its further lines starting with eight\n"
    "                blanks; the end as REPEAT DONE n, or REPEAT FAILED: why\n"
    "\n"
    "Options:\n"
    "  --plugin DLL          the plug-in to load (default: MinusGrupy.dll beside\n"
    "                        modelhost.exe)\n"
    "  --data DIR            the data folder (default: modelhost-demo beside\n"
    "                        modelhost.exe for demo and crash, modelhost-data for\n"
    "                        interactive)\n"
    "  --fresh               start from fresh sample data: replaces magazyny.dat and\n"
    "                        stany.txt in the data folder, removes wtyczki.ini and\n"
    "                        the demo's log; without it no file already there is\n"
    "                        replaced or removed\n"
    "  --record-size T=SIZE  the host reports SIZE bytes as the record size of table\n"
    "                        T: 44 Tspr (document headers), 45 Tspr_dok (document\n"
    "                        lines), 48 w3 (warehouses); a size other than the\n"
    "                        plug-in's must make it decline the host and say why\n"
    "  --missing ORDINAL     the host does not export this host entry (the\n"
    "                        missing-entry box)\n"
    "  --times N             approvals of the repeat mode (default 1)\n"
    "  --stall-in-handler S  repeat: in the first approval the host's own handler\n"
    "                        (inside the plug-in's override) prints STALLED, waits\n"
    "                        S seconds (at most 3600), prints RESUMED and approves,\n"
    "                        as a host left in a dialog of its approval would\n"
    "  --resume-when FILE    repeat, with --stall-in-handler: the stall ends as soon\n"
    "                        as FILE exists\n"
    "  --help                this text\n";

// The program's arguments as UTF-8, read through the wide command line so that
// a folder name with Polish letters arrives whole.
std::vector<std::string> Arguments() {
    std::vector<std::string> out;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // Starts at 1 because entry 0 is the program's own name. If the split failed, wide is null and
    // the list stays empty, which main treats like a call without arguments.
    for (int i = 1; wide && i < count; ++i) out.push_back(sim::Utf8(wide[i]));
    // The array and its strings are one block, so a single LocalFree releases them, after the
    // texts have been copied.
    if (wide) LocalFree(wide);
    return out;
}

// Digits only, within low and high.
bool ParseNumber(const std::string& text, long low, long high, long* value) {
    // At most nine digits keeps the value to 999999999, which fits a 32-bit long, so std::stol
    // cannot throw for range. The digit test also refuses signs, blanks and empty text.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = std::stol(text);
    // An out-of-range number has already been stored in value by now, so callers may use it only
    // when the result is true.
    return *value >= low && *value <= high;
}

// Returns an empty string when the arguments are fine, else what is wrong.
std::string ParseOptions(const std::vector<std::string>& args, Options* o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Takes the word after the option and moves i onto it, so the loop does not read it again
        // as an option. Gives null, with i unmoved, when the option is the last word. Call it once
        // per option, since each call consumes a word.
        auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        if (arg == "demo" || arg == "interactive" || arg == "crash" || arg == "crash-approval" ||
            arg == "repeat") {
            // A later mode word replaces an earlier one: "demo repeat" runs repeat.
            o->mode = arg;
        } else if (arg == "--plugin") {
            const std::string* v = value();
            if (!v) return "--plugin needs a DLL path";
            o->plugin = files::FullPath(*v);
        } else if (arg == "--data") {
            const std::string* v = value();
            if (!v) return "--data needs a folder";
            o->data = files::FullPath(*v);
        } else if (arg == "--fresh") {
            o->fresh = true;
        } else if (arg == "--record-size") {
            const std::string* v = value();
            // A missing value is folded into npos, so the test below stops at its first part and
            // never dereferences a null v.
            const std::size_t eq = v ? v->find('=') : std::string::npos;
            long table = 0;
            long size = 0;
            // For "44=1268", eq is 2: the table is read from "44" and the size from "1268". A
            // second equals sign lands in the size text and fails the digit test. The upper limit
            // 32767 is what makes the cast to int16_t lossless.
            if (eq == std::string::npos || !ParseNumber(v->substr(0, eq), 0, 1000, &table) ||
                !ParseNumber(v->substr(eq + 1), 1, 32767, &size) || (table != 44 && table != 45 && table != 48))
                return "--record-size needs TABLE=SIZE with TABLE 44, 45 or 48 and SIZE 1 to 32767";
            o->recordSizes.emplace_back(static_cast<int32_t>(table), static_cast<int16_t>(size));
        } else if (arg == "--missing") {
            const std::string* v = value();
            long ordinal = 0;
            if (!v || !ParseNumber(*v, 1, 65535, &ordinal)) return "--missing needs a host entry ordinal";
            // Appends, so the option can be given several times to leave out several entries.
            o->missing.push_back(static_cast<uint32_t>(ordinal));
        } else if (arg == "--times") {
            const std::string* v = value();
            long times = 0;
            if (!v || !ParseNumber(*v, 0, 1000000, &times)) return "--times needs a number from 0 to 1000000";
            o->times = static_cast<int>(times);
        } else if (arg == "--stall-in-handler") {
            const std::string* v = value();
            long seconds = 0;
            // 0 is accepted and equals leaving the option out, as the checks after the loop treat
            // stallSeconds 0 as no stall.
            if (!v || !ParseNumber(*v, 0, 3600, &seconds)) return "--stall-in-handler needs seconds from 0 to 3600";
            o->stallSeconds = static_cast<unsigned>(seconds);
        } else if (arg == "--resume-when") {
            const std::string* v = value();
            if (!v) return "--resume-when needs a file";
            o->resumeWhen = files::FullPath(*v);
        } else if (arg == "--help" || arg == "-h" || arg == "/?") {
            o->mode = "help";
        } else {
            return "unknown argument " + term::Quote(arg);
        }
    }
    // Checked after the loop so that the order of words does not matter: "--stall-in-handler 5
    // repeat" passes. Help is exempt and still shows its text.
    if (o->stallSeconds > 0 && o->mode != "repeat" && o->mode != "help")
        return "--stall-in-handler is an option of the repeat mode";
    // Needs no mode test for repeat of its own: a stall above 0 has already passed the check
    // before it.
    if (!o->resumeWhen.empty() && o->stallSeconds == 0 && o->mode != "help")
        return "--resume-when is an option of --stall-in-handler";
    return std::string();
}

}  // namespace

int main() {
    term::Init();
    Options options;
    options.plugin = sim::ProgramFolder() + "MinusGrupy.dll";
    const std::string problem = ParseOptions(Arguments(), &options);
    if (!problem.empty()) {
        term::Out(term::Wrap("modelhost: " + problem, 2) + "\n\n" + kUsage);
        return 2;
    }
    // Empty means no --data was given. Every mode but interactive, repeat and crash-approval
    // included, falls to modelhost-demo, so those runs meet the same files unless told otherwise.
    if (options.data.empty())
        options.data = sim::ProgramFolder() + (options.mode == "interactive" ? "modelhost-data" : "modelhost-demo");
    if (options.mode == "help") {
        term::Out(kUsage);
        return 0;
    }
    if (options.mode == "interactive") return RunInteractive(options);
    if (options.mode == "crash") return RunCrashDemo(options);
    if (options.mode == "crash-approval") return RunCrashApproval(options);
    if (options.mode == "repeat") return RunRepeat(options);
    // Reached for "demo" and when no mode word was given, as Options starts with that mode.
    return RunDemo(options);
}
