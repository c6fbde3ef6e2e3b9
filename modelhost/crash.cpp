// The crash demo: the host's process dies while its handler approves a
// document, after the plug-in's override stored mode 2 in every warehouse in
// use; the host then starts again, and the plug-in's set-up gives every
// warehouse its own mode back from the journal it kept in its lock file.
//
// The dying host is a second run of this program (mode crash-approval), which
// ends its process from inside the host's handler, as a crash would.
#include "modelhost/crash.h"

#include <windows.h>

#include <cstdio>

#include "modelhost/files.h"
#include "modelhost/host_driver.h"
#include "modelhost/host_start.h"
#include "modelhost/terminal.h"
#include "modelhost/views.h"
#include "plugin_version.h"
#include "simhost/simhost.h"

namespace {

constexpr UINT kCrashExitCode = 99;

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::optional<std::vector<model::Warehouse>> Warehouses(const model::DataFolder& folder) {
    std::string error;
    return model::ReadWarehouses(folder.WarehouseFile(), &error);
}

// One line of the lock file as text: the blanks at its end dropped; UTF-8 as
// it is, with control bytes as \xNN; anything else byte by byte, with every
// byte outside printable ASCII as \xNN.
std::string AsText(std::string line) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    const bool utf8 = line.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.data(),
                                                          static_cast<int>(line.size()), nullptr, 0) > 0;
    std::string out;
    for (unsigned char c : line) {
        if ((c >= 0x20 && c != 0x7F) && (utf8 || c < 0x80)) {
            out += static_cast<char>(c);
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
    }
    return out;
}

// The plug-in's journal: its lock file, in the folder its settings name (the
// data folder), shown line by line as the text it is, indented, each line
// broken to fit the terminal. Its form is the plug-in's business; the model
// host does not read it.
void ShowJournal(const model::DataFolder& folder) {
    std::string text;
    std::string error;
    if (!files::Read(folder.LockFile(), 1u << 20, &text, &error)) {
        term::OutWrapped("  " + error, 4);
        return;
    }
    if (text.empty()) {
        term::Out("  (the file is empty)\n");
        return;
    }
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = AsText(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) {
            term::Out("\n");
            continue;
        }
        // Broken at blanks; a piece still too long (no blank in it) is cut
        // between letters.
        term::OutWrapped("    " + line, 6);
    }
}

// True when the host's messages tell of an interrupted approval: a recovery,
// or modes that could not be given back or matched.
bool ToldOfInterruption(HostStart& host) {
    for (const host::Message& m : host.model.Seen().messages)
        if (m.text.find("przerwane") != std::string::npos) return true;
    return false;
}

int Stop(const std::string& why) {
    term::Out("\n");
    term::Out(term::Wrap("CRASH DEMO FAILED: " + why, 2) + "\n");
    return 1;
}

}  // namespace

// The host that dies: approves the sample document and ends its process from
// inside its own handler, after the override and before the restore.
int RunCrashApproval(const Options& options) {
    HostStart host(options);
    if (!host.problem.empty()) return Stop(host.problem);
    sim::SetBehaviour(sim::kLineTableHandler, [](sim::Call&) -> uint32_t {
        // What the crash left is shown by the host that starts again.
        term::Out("  The host's handler starts to approve ... and the host's process dies here.\n");
        ExitProcess(kCrashExitCode);
    });
    std::string error;
    host.driver.Approve(model::SampleDocument(), &error);
    return Stop("the approval came back although the host's process should have ended in it");
}

int RunCrashDemo(const Options& options) {
    const model::DataFolder folder{options.data};
    term::Out("Model host " PLUGIN_VERSION_TEXT " crash demo: the host dies while it approves a document\n");
    term::OutWrapped("  data folder  " + term::Path(folder.dir) + " (fresh sample data)", 4);
    const std::string error = StartFromSampleData(options);
    if (!error.empty()) return Stop(error);
    const auto before = Warehouses(folder);
    if (!before) return Stop("cannot read " + term::Path(folder.WarehouseFile()));

    term::Out("\n1. The host approves document WZ 1/2025; its process dies inside its handler\n");
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::wstring command = sim::Wide(Quoted(sim::Utf8(self)) + " crash-approval --plugin " + Quoted(options.plugin) +
                                     " --data " + Quoted(options.data));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return Stop("cannot start the host that dies");
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (exitCode != kCrashExitCode) return Stop("the dying host ended with status " + std::to_string(exitCode));

    const auto afterCrash = Warehouses(folder);
    if (!afterCrash) return Stop("cannot read " + term::Path(folder.WarehouseFile()));
    term::Out("\n");
    term::OutWrapped("  What the crash left: magazyny.dat, and the journal in " + term::Path(folder.LockFile()), 4);
    views::WarehouseModes(*before, &*afterCrash, nullptr);
    ShowJournal(folder);
    bool leftAtTwo = true;
    for (std::size_t i = 0; i < before->size(); ++i)
        if ((*before)[i].inUse && (*afterCrash)[i].mode != model::ModelWarehouse::kAllowsNegative) leftAtTwo = false;
    if (!leftAtTwo) return Stop("the crash did not leave the warehouses at mode 2");

    term::Out("\n2. The host starts again and sets the plug-in up\n");
    std::optional<std::vector<model::Warehouse>> after;
    {
        HostStart host(options);
        if (!host.problem.empty()) return Stop(host.problem);
        after = Warehouses(folder);
        host.driver.Detach();
        host.driver.Unload();
        if (!after) return Stop("cannot read " + term::Path(folder.WarehouseFile()));
        term::Out("\n");
        views::WarehouseModes(*before, &*afterCrash, &*after);
        for (std::size_t i = 0; i < before->size(); ++i)
            if ((*after)[i].mode != (*before)[i].mode)
                return Stop("warehouse record " + std::to_string(i) + " has mode " +
                            std::to_string((*after)[i].mode) + " instead of " + std::to_string((*before)[i].mode));
        if (!ToldOfInterruption(host)) return Stop("the user was not told about the recovery");
    }

    // Nothing is left to give back: a further start has nothing to tell and
    // changes no mode.
    term::Out("\n3. The host starts once more: the journal holds nothing more to give back\n");
    term::OutWrapped("  What is left in " + term::Path(folder.LockFile()) + ":", 4);
    ShowJournal(folder);
    {
        HostStart host(options);
        if (!host.problem.empty()) return Stop(host.problem);
        const auto again = Warehouses(folder);
        host.driver.Detach();
        host.driver.Unload();
        if (!again) return Stop("cannot read " + term::Path(folder.WarehouseFile()));
        for (std::size_t i = 0; i < before->size(); ++i)
            if ((*again)[i].mode != (*before)[i].mode)
                return Stop("after a further start warehouse record " + std::to_string(i) + " has mode " +
                            std::to_string((*again)[i].mode) + " instead of " + std::to_string((*before)[i].mode));
        if (ToldOfInterruption(host))
            return Stop("a further start found an interrupted approval again: the recovery left it in the journal");
        term::Out("  ok      the further start found nothing to give back\n");
    }
    term::Out("\n");
    term::Out(
              term::Wrap("CRASH DEMO PASSED: after the crash every warehouse in use was left at mode 2; the next "
                         "set-up gave each its own mode back and told the user, and left nothing to give back.", 2) +
              "\n");
    return 0;
}
