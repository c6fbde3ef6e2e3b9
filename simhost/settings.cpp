// Simulated host settings: named files behind 41399 and the host's own settings behind 52224.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

#include "internal.h"
#include "simhost/settings.h"

namespace sim {
namespace {

using IniKey = std::tuple<std::string, std::string, std::string>;
// Keyed by file, section and key. The plug-in's 41399 calls and the test functions below work on
// this same map, so a value stored by one side is seen at once by the other.
std::map<IniKey, std::string> Ini;
std::map<std::pair<std::string, std::string>, int32_t> Settings;
// Zero means that calls work; any other value becomes the result of each 41399 call until it is
// set back.
uint32_t IniFailure = 0;
uint32_t SettingsFailure = 0;
std::optional<std::string> FailedReadText;
std::function<void(int16_t*)> BeforeSave;

// Also the answer to a mode that the two entries do not handle.
constexpr uint32_t kNotFound = 1;

// A failing call; a read first leaves FailedReadText in the buffer, if set.
uint32_t FailedIni(Call& call) {
    // A failing read can still leave text behind, which lets a test see whether the plug-in uses
    // the buffer despite the error. Other modes leave the caller's memory alone.
    if (static_cast<int32_t>(call.args[1]) == 8 && FailedReadText) {
        // The argument holds a va_list as a plain address. The width must be taken before the
        // buffer, the order in which the caller passed them.
        auto more = reinterpret_cast<va_list>(call.args[5]);
        const int width = va_arg(more, int);
        char* buffer = va_arg(more, char*);
        const size_t n = std::min(FailedReadText->size(), static_cast<size_t>(width > 0 ? width : 0));
        std::memcpy(buffer, FailedReadText->data(), n);
        buffer[n] = '\0';
    }
    return IniFailure;
}

uint32_t Ini41399(Call& call) {
    // Checked before the map is touched, so a failing save leaves the stored value as it was.
    if (IniFailure) return FailedIni(call);
    const IniKey key{call.texts[0], call.texts[1], call.texts[2]};
    const auto mode = static_cast<int32_t>(call.args[1]);
    if (mode == 8) {
        // "%*s": the width, then the buffer that receives at most width characters.
        auto more = reinterpret_cast<va_list>(call.args[5]);
        const int width = va_arg(more, int);
        char* buffer = va_arg(more, char*);
        auto found = Ini.find(key);
        // The buffer is not written for a missing key, so whatever the caller put there beforehand
        // survives.
        if (found == Ini.end()) return kNotFound;
        // The terminator comes on top of the width, so the buffer needs width + 1 bytes: a width
        // of 3 turns 12345 into 123 and writes four bytes. A negative width counts as 0 and gives
        // an empty text.
        const size_t n = std::min(found->second.size(), static_cast<size_t>(width > 0 ? width : 0));
        std::memcpy(buffer, found->second.data(), n);
        buffer[n] = '\0';
        return 0;
    }
    if (mode == 9) {
        Ini[key] = call.texts[3];
        return 0;
    }
    return kNotFound;
}

// Here the mode is argument 0 and the va_list argument 4, unlike 41399, where they are 1 and 5.
// Reading takes a pointer from the list, while writing takes the number itself.
uint32_t Setting52224(Call& call) {
    if (SettingsFailure) return SettingsFailure;
    const std::pair<std::string, std::string> key{call.texts[0], call.texts[1]};
    const auto mode = static_cast<int32_t>(call.args[0]);
    auto more = reinterpret_cast<va_list>(call.args[4]);
    if (mode == 1) {
        int32_t* destination = va_arg(more, int32_t*);
        auto found = Settings.find(key);
        // The destination keeps its old value when the setting is missing, so a default placed
        // there by the caller stays in force.
        if (found == Settings.end()) return kNotFound;
        *destination = found->second;
        return 0;
    }
    if (mode == 2) {
        Settings[key] = va_arg(more, int32_t);
        return 0;
    }
    return kNotFound;
}

}  // namespace

const std::string& SharedFolder() {
    static const std::string folder = [] {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        char name[MAX_PATH + 32];
        std::snprintf(name, sizeof name, "%ssimhost-%lu", temp, static_cast<unsigned long>(GetCurrentProcessId()));
        CreateDirectoryA(name, nullptr);
        return std::string(name);
    }();
    // Registered once the folder's name is whole, so that it runs before the
    // name is destroyed (registered inside its initialiser, it ran after and
    // read a freed string: the folder was never removed).
    static const bool removedAtExit = std::atexit([] {
        DeleteFileA(LockFile().c_str());
        RemoveDirectoryA(SharedFolder().c_str());
    }) == 0;
    (void)removedAtExit;
    return folder;
}

std::string LockFile() { return SharedFolder() + "\\MinusGrupy.lck"; }

// This and the two functions below go straight to the map and ignore IniFailure, so a test can
// prepare and inspect values while the plug-in's own calls fail.
void SetIniValue(const std::string& file, const std::string& section, const std::string& key,
                 const std::string& value) {
    Ini[IniKey{file, section, key}] = value;
}
void EraseIniValue(const std::string& file, const std::string& section, const std::string& key) {
    Ini.erase(IniKey{file, section, key});
}
std::optional<std::string> IniValue(const std::string& file, const std::string& section, const std::string& key) {
    auto found = Ini.find(IniKey{file, section, key});
    if (found == Ini.end()) return std::nullopt;
    return found->second;
}
void FailIni(uint32_t result) { IniFailure = result; }
void SetFailedReadText(std::optional<std::string> text) { FailedReadText = std::move(text); }

void SetSetting(const std::string& section, const std::string& key, int32_t value) {
    Settings[{section, key}] = value;
}
void EraseSetting(const std::string& section, const std::string& key) { Settings.erase({section, key}); }
std::optional<int32_t> Setting(const std::string& section, const std::string& key) {
    auto found = Settings.find({section, key});
    if (found == Settings.end()) return std::nullopt;
    return found->second;
}
void FailSettings(uint32_t result) { SettingsFailure = result; }
// An empty function switches the hook off.
void SetBeforeSave(std::function<void(int16_t*)> change) { BeforeSave = std::move(change); }

namespace detail {

// Clearing must come before the shared folder is entered, or that entry would be lost with the
// rest.
void ResetSettings() {
    Ini.clear();
    // A fresh installation points the plug-in's shared folder at a folder of
    // this process alone, with no lock file in it, so that test programs
    // running side by side never meet in one lock or journal.
    Ini[IniKey{"wtyczki.ini", "Parvolen", "Katalog_wspolny"}] = SharedFolder();
    // Removes a lock left by an earlier test in this process; if there is none, the call fails and
    // that is ignored.
    DeleteFileA(LockFile().c_str());
    Settings.clear();
    IniFailure = 0;
    FailedReadText.reset();
    SettingsFailure = 0;
    BeforeSave = nullptr;
}

uint32_t SettingsDefault(Call& call) {
    switch (call.ordinal) {
        case 41399:
            return Ini41399(call);
        case 52224:
            return Setting52224(call);
        case 51558:
            // The hook gets the caller's own array, not a copy, so its changes are in place before
            // the entry returns to the plug-in.
            if (BeforeSave) BeforeSave(reinterpret_cast<int16_t*>(call.args[0]));
            return ScriptedResult(call.ordinal);
        default:
            return ScriptedResult(call.ordinal);
    }
}

}  // namespace detail
}  // namespace sim
