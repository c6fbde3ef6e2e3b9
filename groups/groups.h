// Group selection and settings: the flags, the settings wrappers, the command, the notice.
#pragma once

#include <cstdint>

#include "hostbind/host_entries.h"

inline constexpr int kGroupCount = 451;  // commodity group numbers 0 to 450
extern "C" int16_t GroupMinusFlags[kGroupCount];

// Settings through the host. Callers test the low 16 bits of the result: 0 is success.
// mode 1 = read, 2 = write; the host picks the file.
int32_t __cdecl TransferSetting(int32_t mode, const char* section, const char* key, const char* format, ...);
// mode 8 = read, 9 = write, in the named file.
int32_t __cdecl TransferIniValue(const char* file, int32_t mode, const char* section, const char* key,
                                 const char* format, ...);

// direction < 0 loads the stored selection into the flags; otherwise saves it. Returns 0.
int32_t __stdcall TransferGroupFlags(int32_t direction);

inline constexpr char kSettingsFile[] = "wtyczki.ini";
inline constexpr char kSettingsSection[] = "Parvolen";
inline constexpr int32_t kIniRead = 8;
inline constexpr int32_t kIniWrite = 9;
inline constexpr int32_t kSettingRead = 1;
inline constexpr int32_t kSettingWrite = 2;

#pragma pack(push, 1)
// The record through which the host adds a command (host entry 52081).
struct HostCommandRecord {
    uint16_t hostWord0;
    uint16_t hostWord2;
    const char* caption;
    uint16_t commandId;
    uint16_t hostWord10;
    HostCommandHandlerFn handler;
    uint32_t hostWord16;
    uint32_t hostWord20;
};
#pragma pack(pop)

extern HostCommandRecord GroupCommandRecord;
// The command identifier, read from the record as an unsigned 16-bit number.
uint32_t GroupCommandId();

// The command's handler (the caller removes any arguments). Returns 0.
extern "C" int32_t __cdecl OpenGroupDialog();
// Called by the host while the group dialog runs; -2 or 0.
extern "C" int32_t __stdcall GroupDialogCallback(uint32_t item, uint32_t code);

// One-time installation notice at set-up. Returns 0.
int32_t __stdcall ShowInstallNotice();
