// Reading and writing one settings value through the host's settings entries.
#include <cstdarg>

#include "groups/groups.h"

// Both functions pack their variadic arguments into a va_list for one host entry and return its
// result unchanged.
int32_t __cdecl TransferSetting(int32_t mode, const char* section, const char* key, const char* format, ...) {
    va_list more;
    va_start(more, format);
    const int32_t result = HOST(52224)(mode, section, key, format, more);
    va_end(more);
    return result;
}

// SaveGroupFlags passes its digits as the format with nothing after it, so more is then empty.
int32_t __cdecl TransferIniValue(const char* file, int32_t mode, const char* section, const char* key,
                                 const char* format, ...) {
    va_list more;
    va_start(more, format);
    const int32_t result = HOST(41399)(file, mode, section, key, format, more);
    va_end(more);
    return result;
}
