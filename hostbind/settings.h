// Settings through the host: its two settings entries, one way to read a
// setting's text, and one way to make a path from a setting's value.
#pragma once

#include <cstdint>

inline constexpr char kSettingsFile[] = "wtyczki.ini";
inline constexpr char kSettingsSection[] = "Parvolen";
inline constexpr int32_t kIniRead = 8;
inline constexpr int32_t kIniWrite = 9;
inline constexpr int32_t kSettingRead = 1;
inline constexpr int32_t kSettingWrite = 2;

// Settings through the host. Callers test the low 16 bits of the result: 0 is success.
// mode 1 = read, 2 = write; the host picks the file.
int32_t __cdecl TransferSetting(int32_t mode, const char* section, const char* key, const char* format, ...);
// mode 8 = read, 9 = write, in the named file.
int32_t __cdecl TransferIniValue(const char* file, int32_t mode, const char* section, const char* key,
                                 const char* format, ...);

// Every text read of a setting goes into a buffer of this size, so that a host
// that writes past the width it is given still stays inside it.
inline constexpr int kSettingTextSize = 1024;
// The width of a text setting of the plug-in's own (a path, a number).
inline constexpr int kSettingTextWidth = kSettingTextSize - 1;

// Reads key of [Parvolen] in wtyczki.ini with host entry 41399, mode 8, format
// "%*s", the width, then the buffer (width < kSettingTextSize). The buffer
// starts zeroed and ends terminated whatever the host writes; false (and an
// empty text) when the host reports a failure.
bool ReadSettingText(const char* key, int width, char (&text)[kSettingTextSize]);

// Takes the blanks (spaces and tabs) off both ends of value, in place.
void TrimBlanks(char* value);
// Whether a value names a path from a drive or the root (else it is relative).
bool IsAbsolutePath(const char* value);
// The path a setting's value (system code page, blanks trimmed) names, in
// UTF-16: a relative path lies beside the plug-in's own file, not in whatever
// folder the program works in. Returns its length, with room left for reserve
// more characters and the terminator; 0 (and "") when the value is empty, the
// plug-in's folder is unknown for a relative path, or it does not fit.
int SettingPath(const char* value, wchar_t* path, int size, int reserve);
