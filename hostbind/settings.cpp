// Reading and writing settings through the host's settings entries, and the
// paths that settings name.
#include "hostbind/settings.h"

#include <windows.h>

#include <cstdarg>
#include <cstring>

#include "hostbind/host_entries.h"
#include "hostbind/module_state.h"

namespace {
// Forwards setting reads and writes to two host entries as a va_list, and makes text and paths out
// of setting values. ReadSettingText goes through TransferIniValue and bounds what comes back.
// SettingPath trims a copy of its value, so the caller's text stays as it was, and puts
// PluginFolder's result in front of a relative path.
inline constexpr char kTextFormat[] = "%*s";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

int32_t __cdecl TransferSetting(int32_t mode, const char* section, const char* key, const char* format, ...) {
    va_list more;
    va_start(more, format);
    const int32_t result = HOST(52224)(mode, section, key, format, more);
    va_end(more);
    return result;
}

int32_t __cdecl TransferIniValue(const char* file, int32_t mode, const char* section, const char* key,
                                 const char* format, ...) {
    va_list more;
    va_start(more, format);
    const int32_t result = HOST(41399)(file, mode, section, key, format, more);
    va_end(more);
    return result;
}

bool ReadSettingText(const char* key, int width, char (&text)[kSettingTextSize]) {
    std::memset(text, 0, sizeof text);
    if (width < 0) width = 0;
    if (width > kSettingTextWidth) width = kSettingTextWidth;
    const int32_t result = TransferIniValue(kSettingsFile, kIniRead, kSettingsSection, key, kTextFormat, width, text);
    text[kSettingTextSize - 1] = '\0';
    // Only the low 16 bits are the status: 0x10000 passes as success, 0x10001 empties the text.
    if ((static_cast<uint32_t>(result) & 0xFFFF) != 0) {
        text[0] = '\0';
        return false;
    }
    // What lies past the width is not the value, whatever the host left there.
    text[width] = '\0';
    return true;
}

void TrimBlanks(char* value) {
    std::size_t end = std::strlen(value);
    while (end > 0 && IsBlank(value[end - 1])) value[--end] = '\0';
    std::size_t start = 0;
    while (IsBlank(value[start])) ++start;
    // The extra byte moves the terminator along. For " ab " end is 3 and start 1, so 3 bytes move.
    // A value of blanks only is already empty here, with both at 0.
    std::memmove(value, value + start, end - start + 1);
}

bool IsAbsolutePath(const char* value) {
    return value[0] == '\\' || value[0] == '/' || (value[0] != '\0' && value[1] == ':');
}

int SettingPath(const char* value, wchar_t* path, int size, int reserve) {
    if (size <= 0) return 0;
    path[0] = L'\0';
    char trimmed[kSettingTextSize];
    const std::size_t n = std::strlen(value);
    if (n >= sizeof trimmed) return 0;
    std::memcpy(trimmed, value, n + 1);
    TrimBlanks(trimmed);
    if (trimmed[0] == '\0' || reserve < 0 || reserve >= size) return 0;
    int length = 0;
    if (!IsAbsolutePath(trimmed)) {
        length = PluginFolder(path, size);
        if (length <= 0) return 0;
    }
    const int added = MultiByteToWideChar(CP_ACP, 0, trimmed, -1, path + length, size - length);
    // added includes the terminator because the source length is given as -1. With length 5, added
    // 8 and reserve 4 the sum is 16, so a size of 16 is refused and 17 is enough.
    if (added <= 0 || length + added - 1 + reserve >= size) {
        path[0] = L'\0';
        return 0;
    }
    return length + added - 1;
}
