// The box that tells the user a host entry is missing: Abort, Retry or Ignore.
#include "hostbind/missing_entry.h"

#include <windows.h>

#include <cstring>

#include "common/mazovia.h"
#include "hostbind/host_entries.h"
#include "hostbind/module_state.h"

namespace {

// On once the user has chosen Ignore; nothing turns it off again.
bool IgnoreMissingEntries = false;

inline constexpr auto kMissingEntryFormat =
    "W module \x02%s\x01\nbrak wpisu \x02%s\x01\nWywołano z wtyczki \x02%s\x01.\n\n"
    "Błąd ten można zignorować lecz dalsza praca\n"
    "programu w tych warunkach może być niebezpieczna.\n\n"
    "Konieczna jest aktualizacja programu!"_mz;
inline constexpr auto kMissingEntryTitle = "POWAŻNY BŁĄD WTYCZKI"_mz;
inline constexpr auto kUnknownModule = "<nieznany>"_mz;

constexpr int kOrdinalDigits = 5;
// The format's own bytes, its three placeholders left out.
constexpr int kFixedText = static_cast<int>(kMissingEntryFormat.length) - 3 * 2;
static_assert(kFixedText == 182);
constexpr int kMessageSize = kFixedText + (kPluginFileNameSize - 1) + kOrdinalDigits + (kDescriptionSize - 1) + 1;
static_assert(kMessageSize == 536);

void ReplaceMarkup(char* text) {
    for (char* p = text; *p; ++p)
        if (*p == '\x01') *p = ' ';
    for (char* p = text; *p; ++p)
        if (*p == '\x02') *p = ' ';
}

// Converts a text in place for the platform's box with host entry 52158.
// Its slot may still hold the first-call resolver, or be empty when 52158
// itself is missing; an empty slot is never called and the text stays as it is.
void ConvertForBox(char* text) {
    if (BindingSlot[HostRow52158]) HOST(52158)(text, text, 1, 3);
}

}  // namespace

int __stdcall ReportMissingHostEntry(uint32_t ordinal) {
    if (IgnoreMissingEntries) return 1;

    char moduleText[kPluginFileNameSize] = {};
    if (GetModuleFileNameA(PluginInstance, moduleText, kPluginFileNameSize) == 0)
        std::memcpy(moduleText, kUnknownModule.c_str(), kUnknownModule.size);
    moduleText[kPluginFileNameSize - 1] = '\0';  // a cut path is not always terminated

    char entryText[16] = {};
    wsprintfA(entryText, "%u", static_cast<unsigned>(ordinal));

    char description[kDescriptionSize];
    char message[kMessageSize];
    wsprintfA(message, kMissingEntryFormat.c_str(), moduleText, entryText, CopyDescription(description));

    char title[kMissingEntryTitle.size];
    std::memcpy(title, kMissingEntryTitle.c_str(), sizeof title);

    ReplaceMarkup(message);
    ConvertForBox(message);
    ConvertForBox(title);

    for (;;) {
        const int answer = MessageBoxA(nullptr, message, title, MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_TASKMODAL);
        if (answer == IDRETRY) continue;
        if (answer == IDIGNORE) {
            IgnoreMissingEntries = true;
            return 1;
        }
        return 0;
    }
}
