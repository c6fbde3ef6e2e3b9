// Simulated host settings: the store behind 41399 (named files) and the one behind 52224.
#pragma once

#include <optional>

#include "simhost/simhost.h"

namespace sim {

// 41399: file, section, key -> text. Mode 8 reads with "%*s" (width, buffer),
// mode 9 writes the text given as the format.
SIMHOST_API void SetIniValue(const std::string& file, const std::string& section, const std::string& key,
                             const std::string& value);
SIMHOST_API void EraseIniValue(const std::string& file, const std::string& section, const std::string& key);
SIMHOST_API std::optional<std::string> IniValue(const std::string& file, const std::string& section,
                                                const std::string& key);
// A non-zero result makes the next calls of 41399 fail with it (0 to stop failing).
SIMHOST_API void FailIni(uint32_t result);
// A failing read (mode 8) first writes this text into the buffer, as a host
// that gives up part-way may leave it; nullopt (the default) writes nothing.
SIMHOST_API void SetFailedReadText(std::optional<std::string> text);

// The folder that a fresh host's wtyczki.ini names as the plug-in's shared
// folder (Katalog_wspolny): one of this process alone, made on first use and
// removed at exit. Reset removes the lock file in it.
SIMHOST_API const std::string& SharedFolder();
SIMHOST_API std::string LockFile();  // the plug-in's lock file and journal there

// 52224: section, key -> 32-bit value ("%d"), modes 1 read and 2 write.
SIMHOST_API void SetSetting(const std::string& section, const std::string& key, int32_t value);
SIMHOST_API void EraseSetting(const std::string& section, const std::string& key);
SIMHOST_API std::optional<int32_t> Setting(const std::string& section, const std::string& key);
SIMHOST_API void FailSettings(uint32_t result);

// 51558: called with the flag array before each save; the function may change it.
SIMHOST_API void SetBeforeSave(std::function<void(int16_t* flags)> change);

}  // namespace sim
