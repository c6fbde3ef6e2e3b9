// Where the lock file lies, and the settings that say so and how often a
// waiting approval reminds the user.
#include "approval/lock_place.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "approval/data_set.h"
#include "approval/notices.h"
#include "common/mazovia.h"
#include "hostbind/module_state.h"
#include "hostbind/settings.h"

namespace {

inline constexpr char kFolderKey[] = "Katalog_wspolny";
inline constexpr char kReminderKey[] = "Blokada_czekaj";
inline constexpr char kPlaceKey[] = "Blokada_poprzednia";
inline constexpr wchar_t kLockFileName[] = L"MinusGrupy.lck";
constexpr DWORD kDefaultReminderSeconds = 30;
constexpr DWORD kLongestReminderSeconds = 3600;
constexpr int kShownSize = kLockPathShownSize;

// At set-up: the host names no warehouse file that exists, so the lock file lies beside the plug-in.
inline constexpr auto kNoDataFile =
    "Nie ma pliku magazynów, który podał program:\n%s\n"
    "Plik blokady leży więc obok wtyczki:\n%s\n"
    "Stanowiska z wtyczką w innym folderze nie czekają na zatwierdzanie\n"
    "na tym stanowisku. Wpisz folder danych jako Katalog_wspolny\n"
    "w pliku wtyczki.ini."_mz;
inline constexpr auto kNoName = "(program nie podał nazwy)"_mz;

wchar_t LockPath[MAX_PATH] = {};  // empty: no usable lock file
char LockShown[kShownSize] = {};  // the path in Mazovia, also when too long to use
bool BesideTheData = false;
bool BesideThePlugin = false;  // for want of a warehouse file that exists
DWORD ReminderMilliseconds = kDefaultReminderSeconds * 1000;
// The lock file of this installation's last start, as Blokada_poprzednia names
// it (system code page, '%' stored as '*', which no file name holds).
wchar_t RememberedPath[MAX_PATH] = {};
char RememberedValue[kSettingTextSize] = {};

void AppendShown(const char* ansi) {
    wchar_t wide[kShownSize];
    if (MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, kShownSize) <= 0) return;
    const std::size_t used = std::strlen(LockShown);
    mazovia::FromWide(wide, LockShown + used, static_cast<int>(kShownSize - used));
}

void FindLockFile() {
    char folder[kSettingTextSize];
    ReadSettingText(kFolderKey, kSettingTextWidth, folder);
    TrimBlanks(folder);
    BesideTheData = false;
    BesideThePlugin = false;
    wchar_t path[MAX_PATH] = {};
    int length = 0;
    bool fits = true;
    LockShown[0] = '\0';
    if (folder[0] != '\0') {
        // A relative folder lies beside the plug-in's file (SettingPath).
        if (!IsAbsolutePath(folder)) {
            wchar_t beside[MAX_PATH] = {};
            PluginFolder(beside, MAX_PATH);
            mazovia::FromWide(beside, LockShown, kShownSize);
        }
        AppendShown(folder);
        length = SettingPath(folder, path, MAX_PATH, 0);
        fits = length > 0;
    } else if ((length = DataFolder(path)) > 0) {
        BesideTheData = true;
        mazovia::FromWide(path, LockShown, kShownSize);
    } else {
        BesideThePlugin = true;
        length = PluginFolder(path, MAX_PATH);
        fits = length > 0;
        mazovia::FromWide(path, LockShown, kShownSize);
    }
    // A named folder that is the data folder itself makes the lock file theirs too.
    wchar_t dataFolder[MAX_PATH] = {}, wide[MAX_PATH] = {};
    if (!BesideTheData && IsAbsolutePath(folder) && DataFolder(dataFolder) > 0 &&
        MultiByteToWideChar(CP_ACP, 0, folder, -1, wide, MAX_PATH) > 0) {
        wchar_t named[MAX_PATH + 1] = {};
        const DWORD n = GetFullPathNameW(wide, MAX_PATH, named, nullptr);
        if (n > 0 && n < MAX_PATH) {
            std::size_t length = std::wcslen(named);
            if (length > 0 && named[length - 1] != L'\\' && named[length - 1] != L'/') {
                named[length++] = L'\\';
                named[length] = L'\0';
            }
            BesideTheData = lstrcmpiW(named, dataFolder) == 0;
        }
    }
    const std::size_t shown = std::strlen(LockShown);
    const bool separated = shown > 0 && (LockShown[shown - 1] == '\\' || LockShown[shown - 1] == '/');
    std::snprintf(LockShown + shown, kShownSize - shown, "%sMinusGrupy.lck", separated ? "" : "\\");

    LockPath[0] = L'\0';
    constexpr int kNameLength = sizeof kLockFileName / sizeof(wchar_t) - 1;
    if (!fits || length <= 0 || length + 1 + kNameLength >= MAX_PATH) return;
    if (path[length - 1] != L'\\' && path[length - 1] != L'/') path[length++] = L'\\';
    std::memcpy(path + length, kLockFileName, sizeof kLockFileName);
    std::memcpy(LockPath, path, sizeof LockPath);
}

void ReadReminder() {
    char text[kSettingTextSize];
    const bool read = ReadSettingText(kReminderKey, kSettingTextWidth, text);
    DWORD seconds = 0;
    bool number = read && text[0] != '\0';
    for (const char* p = text; number && *p; ++p) {
        number = *p >= '0' && *p <= '9';
        if (number && seconds <= kLongestReminderSeconds) seconds = seconds * 10 + static_cast<DWORD>(*p - '0');
    }
    if (!number || seconds == 0) seconds = kDefaultReminderSeconds;
    if (seconds > kLongestReminderSeconds) seconds = kLongestReminderSeconds;
    ReminderMilliseconds = seconds * 1000;
}

void ReadRememberedPlace() {
    RememberedPath[0] = L'\0';
    if (!ReadSettingText(kPlaceKey, kSettingTextWidth, RememberedValue)) RememberedValue[0] = '\0';
    char path[kSettingTextSize];
    std::memcpy(path, RememberedValue, sizeof path);
    for (char* p = path; *p; ++p)
        if (*p == '*') *p = '%';
    if (!IsAbsolutePath(path) ||
        MultiByteToWideChar(CP_ACP, 0, path, -1, RememberedPath, MAX_PATH) <= 0)
        RememberedPath[0] = L'\0';
}

// The lock file in use now as Blokada_poprzednia stores it; false when the
// system code page cannot name it.
bool PlaceValue(char* out, int size) {
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, 0, LockPath, -1, out, size, nullptr, &lossy);
    if (n <= 0 || lossy) return false;
    for (char* p = out; *p; ++p)
        if (*p == '%') *p = '*';
    return true;
}

}  // namespace

void ReadLockSettings() {
    LearnDataSet();
    FindLockFile();
    ReadReminder();
    ReadRememberedPlace();
    const char* name = DataFileNameShown();
    if (BesideThePlugin) DeferNoticef(kNoDataFile.c_str(), name[0] ? name : kNoName.c_str(), LockShown);
}

const wchar_t* LockFilePath() { return LockPath; }
const char* LockPathShown() { return LockShown; }
bool LockBesideTheData() { return BesideTheData; }
bool LockBesideThePlugin() { return BesideThePlugin; }
unsigned long LockReminderSeconds() { return ReminderMilliseconds / 1000; }

bool LockFileInFolder(const wchar_t* folder, wchar_t* path) {
    const std::size_t length = std::wcslen(folder);
    const std::size_t name = sizeof kLockFileName / sizeof(wchar_t);
    if (length == 0 || length + 1 + name >= MAX_PATH) return false;
    std::memcpy(path, folder, length * sizeof(wchar_t));
    std::size_t at = length;
    if (path[at - 1] != L'\\' && path[at - 1] != L'/') path[at++] = L'\\';
    std::memcpy(path + at, kLockFileName, name * sizeof(wchar_t));
    return true;
}

bool InTheDataFolder(const wchar_t* path) {
    wchar_t data[MAX_PATH] = {};
    if (DataFolder(data) <= 0) return false;
    const std::size_t length = std::wcslen(data);
    const wchar_t* name = path + std::wcslen(path);
    while (name > path && name[-1] != L'\\' && name[-1] != L'/') --name;
    return static_cast<std::size_t>(name - path) == length && _wcsnicmp(path, data, length) == 0;
}

const wchar_t* RememberedLockFilePath() { return RememberedPath; }

void RememberLockFileInUse() {
    char value[kSettingTextSize];
    if (!PlaceValue(value, kSettingTextSize) || std::strcmp(value, RememberedValue) == 0) return;
    // The value holds no '%': handed over as the format, it is written as it is.
    TransferIniValue(kSettingsFile, kIniWrite, kSettingsSection, kPlaceKey, value);
    std::memcpy(RememberedValue, value, sizeof value);
}
