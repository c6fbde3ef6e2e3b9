// An earlier version kept its journal in wtyczki.ini (Parvolen, Magazyny_zapis:
// "1:" and six hexadecimal digits per position, two for the position and four
// for the mode). Such a value is given back once, at set-up, when the whole
// value is well-formed; it carries no fingerprint, so a mode goes back to the
// record at its position when that record still takes part at mode 2.
#include "approval/earlier_value.h"

#include <cstdint>
#include <cstring>

#include "approval/hex.h"
#include "approval/journal.h"
#include "approval/notices.h"
#include "approval/warehouse.h"
#include "common/mazovia.h"
#include "hostbind/settings.h"

namespace {

inline constexpr char kKey[] = "Magazyny_zapis";

inline constexpr auto kUnreadable =
    "Wartość Magazyny_zapis w pliku wtyczki.ini jest nieczytelna.\n"
    "Usunięto ją bez przywracania trybów stanów ujemnych magazynów."_mz;

void Write(const char* text) {
    // The text is made of the prefix and hexadecimal digits only, or empty,
    // so handing it over as the value's format is safe.
    TransferIniValue(kSettingsFile, kIniWrite, kSettingsSection, kKey, text);
}

// A well-formed value: "1:" and one or more groups of six hexadecimal digits,
// each position below 100 and none twice.
bool Parse(const char* text) {
    const std::size_t length = std::strlen(text);
    if (length < 8 || text[0] != '1' || text[1] != ':' || (length - 2) % 6 != 0) return false;
    bool seen[kSavedModeCount] = {};
    for (std::size_t at = 2; at < length; at += 6) {
        uint32_t position = 0, mode = 0;
        if (!GetHex(text + at, 2, &position) || !GetHex(text + at + 2, 4, &mode)) return false;
        if (position >= kSavedModeCount || seen[position]) return false;
        seen[position] = true;
    }
    for (std::size_t at = 2; at < length; at += 6) {
        uint32_t position = 0, mode = 0;
        GetHex(text + at, 2, &position);
        GetHex(text + at + 2, 4, &mode);
        TakeEarlierMode(static_cast<int>(position), static_cast<int16_t>(mode));
    }
    return true;
}

}  // namespace

void RecoverEarlierValue() {
    char text[kSettingTextSize];
    if (!ReadSettingText(kKey, kSettingTextWidth, text) || text[0] == '\0') return;
    if (!Parse(text)) {
        Write("");
        DeferNotice(kUnreadable.c_str());
        return;
    }
    RecoverWarehouseModes();
    // What could not be given back stays stored, in the same form.
    int length = 0;
    text[length++] = '1';
    text[length++] = ':';
    for (int i = 0; i < kSavedModeCount; ++i) {
        int16_t mode = 0;
        if (!EarlierModeLeft(i, &mode)) continue;
        PutHex(text + length, static_cast<uint32_t>(i), 2);
        PutHex(text + length + 2, static_cast<uint16_t>(mode), 4);
        length += 6;
    }
    text[length] = '\0';
    Write(length > 2 ? text : "");
}
