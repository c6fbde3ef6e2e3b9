// The set-up's own log lines: the plug-in's identity and whether the hook went in.
#include "frame/setup_log.h"

#include "diag/log.h"
#include "frame/plugin_identity.h"
#include "layoutcheck/size_check.h"
#include "plugin_version.h"

namespace {

const char* YesNo(bool value) { return value ? "tak" : "nie"; }

}  // namespace

void LogPluginIdentity() {
    // Leaves before PluginFileSha256, so that with the log off the plug-in's file is not read and
    // hashed for nothing.
    if (!LogRecording()) return;
    LogLine("wersja wtyczki: %s (%s), commit %s, wydanie: %s, kod bez lokalnych zmian: %s", kPluginVersion,
            kPluginBuild, kPluginCommit, YesNo(kPluginRelease), YesNo(kPluginTreeClean));
    // Built in pieces because the path is UTF-16 and goes through LogPutWide, while the words
    // around it are UTF-8.
    LogOpenLine();
    LogPut("plik wtyczki: ");
    const wchar_t* path = PluginFilePath();
    if (path[0])
        LogPutWide(path);
    else
        LogPut("nieznany");
    LogCloseLine();
    const char* hash = PluginFileSha256();
    // The hash is also empty when the path is unknown, so both lines then report failure.
    LogLine("SHA-256 pliku wtyczki: %s", hash[0] ? hash : "nie udało się odczytać pliku");
}

void LogHookInstalled(bool installed) {
    LogLine(installed ? "przejęcie obsługi tabeli Tspr_dok: tak" : "przejęcie obsługi tabeli Tspr_dok: nie");
    if (!installed) LogSizeMismatches();
}
