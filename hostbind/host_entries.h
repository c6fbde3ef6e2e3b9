// Every host entry the plug-in calls: ordinal, the bytes it removes, its prototype.
//
// HOST_ENTRY_TABLE is the one description of the binding: its rows, in binding
// order, give the slots, the first-call resolvers and the fallbacks. Calls go
// through HOST(ordinal)(arguments...), one indirect call through the slot.
// Each row's bytes removed is checked at compile time against its prototype's
// calling convention and arguments, so a row and its prototype cannot differ
// (a wrong row would give a caller-cleaned entry a fallback that removes bytes).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "hostbind/host_records.h"

// X(ordinal, bytes the entry removes itself on return)
#define HOST_ENTRY_TABLE(X) \
    X(52028, 12)            \
    X(52029, 0)             \
    X(52158, 16)            \
    X(41399, 0)             \
    X(52224, 0)             \
    X(32300, 0)             \
    X(32408, 8)             \
    X(52081, 4)             \
    X(52082, 4)             \
    X(52023, 0)             \
    X(52026, 0)             \
    X(52030, 4)             \
    X(52034, 12)            \
    X(52064, 0)             \
    X(52228, 4)             \
    X(52230, 0)             \
    X(52232, 8)             \
    X(52235, 4)             \
    X(51594, 0)             \
    X(52256, 4)             \
    X(33197, 0)             \
    X(52465, 8)             \
    X(51425, 16)            \
    X(52330, 20)            \
    X(52331, 16)            \
    X(50516, 16)            \
    X(52302, 16)            \
    X(52286, 20)            \
    X(52287, 20)            \
    X(52327, 24)            \
    X(52328, 24)            \
    X(52329, 16)            \
    X(52470, 48)            \
    X(52083, 12)            \
    X(51558, 4)

// The return-zero fallbacks: stub i, from 0, returns 0 and removes 4 * i
// argument bytes, 56 at most.
#define HOST_RETURN_ZERO_STUBS 15

enum HostRow : int {
#define HOST_ROW_ENUM(ordinal, removes) HostRow##ordinal,
    HOST_ENTRY_TABLE(HOST_ROW_ENUM)
#undef HOST_ROW_ENUM
    HostEntryCount
};
static_assert(HostEntryCount == 35);

// What a slot holds: the code that a call of the entry reaches.
using HostCode = void (*)();
extern "C" HostCode BindingSlot[HostEntryCount];

using HostDialogCallbackFn = int32_t(__stdcall*)(uint32_t item, uint32_t code);

// Prototypes, by ordinal. Each argument is 32 bits wide.
using HostFn52028 = int32_t(__stdcall*)(const char* title, const char* text, uint32_t flags);
using HostFn52029 = int32_t(__cdecl*)(const char* title, const char* format, uint32_t flags, ...);
using HostFn52158 = int32_t(__stdcall*)(char* text, char* sameText, uint32_t one, uint32_t three);
using HostFn41399 = int32_t(__cdecl*)(const char* file, int32_t mode, const char* section,
                                      const char* key, const char* format, va_list more);
using HostFn52224 = int32_t(__cdecl*)(int32_t mode, const char* section, const char* key,
                                      const char* format, va_list more);
using HostFn32300 = int32_t(__stdcall*)();
using HostFn32408 = int32_t(__stdcall*)(uint32_t mask, uint32_t set);
using HostFn52081 = int32_t(__stdcall*)(const void* commandRecord);
using HostFn52082 = int32_t(__stdcall*)(uint32_t commandId);
using HostFn52023 = int32_t(__cdecl*)(uint32_t code, int32_t* cell, uint32_t zero, const char* text, ...);
using HostFn52026 = int32_t(__cdecl*)(const void* dialogTemplate, uint32_t dialogId, uint32_t zero,
                                      HostDialogCallbackFn callback);
using HostFn52030 = int32_t(__stdcall*)(const char* text);
using HostFn52034 = int32_t(__stdcall*)(uint32_t a, uint32_t b, uint32_t c);
using HostFn52064 = int32_t(__stdcall*)();
using HostFn52228 = int32_t(__stdcall*)(uint32_t value);
using HostFn52230 = int32_t(__stdcall*)();
using HostFn52232 = int32_t(__stdcall*)(int32_t position, int32_t count);
using HostFn52235 = int32_t(__stdcall*)(uint32_t value);
using HostFn51594 = int32_t(__stdcall*)();
using HostFn52256 = HostTableDescriptor*(__stdcall*)(int32_t table);
using HostFn33197 = int32_t(__fastcall*)(int32_t value);  // argument in ECX
using HostFn52465 = int32_t(__stdcall*)(HostTableDescriptor* table, uint32_t value);
using HostFn51425 = int32_t(__stdcall*)(uint32_t file, HostTableDescriptor** table, char* buffer260,
                                        uint32_t zero);
using HostFn52330 = int32_t(__stdcall*)(uint8_t** lines, int32_t count, uint8_t* header, uint32_t zero1,
                                        uint32_t zero2);
using HostFn52331 = int32_t(__stdcall*)(uint8_t* header, uint32_t zero, uint8_t** lines, int32_t count);
using HostFn50516 = int32_t(__stdcall*)(uint32_t file, char* buffer260, HostTableDescriptor* table,
                                        int32_t* recordCount);
using HostFn52302 = int32_t(__stdcall*)(int32_t status, uint32_t zero1, int32_t* handle, uint32_t zero2);
using HostFn52286 = int32_t(__stdcall*)(uint32_t zero1, int32_t position, HostTableDescriptor* table,
                                        uint32_t zero2, int32_t handle);
using HostFn52287 = HostFn52286;
using HostFn52328 = int32_t(__stdcall*)(uint8_t*** backup, int32_t* companion, int32_t* count,
                                        uint32_t n5000, HostTableDescriptor* lineTable, uint32_t zero);
using HostFn52327 = HostFn52328;
using HostFn52329 = int32_t(__stdcall*)(uint8_t** lines, int32_t count, HostTableDescriptor* lineTable,
                                        uint32_t a8);
using HostFn52470 = int32_t(__stdcall*)(uint32_t a2, HostTableDescriptor* lineTable, uint8_t** lines,
                                        int32_t* count, uint32_t a8, uint32_t event, uint32_t z1,
                                        uint32_t one, uint32_t z3, uint32_t z4, uint32_t z5, uint32_t z6);
using HostFn52083 = int32_t(__stdcall*)(int16_t* flags, uint32_t fieldId, uint32_t mode);
using HostFn51558 = int32_t(__stdcall*)(int16_t* flags);

// The bytes an entry of prototype F removes from the stack on its return:
// none for a caller-cleaned (cdecl) entry, variadic or not; every argument's
// 32-bit slot for a callee-cleaned (stdcall) entry; those past the first two,
// which travel in ECX and EDX, for a fastcall entry.
template <typename F>
struct HostEntryRemoves;
template <typename R, typename... A>
struct HostEntryRemoves<R(__cdecl*)(A...)> {
    static constexpr int value = 0;
};
template <typename R, typename... A>
struct HostEntryRemoves<R(__cdecl*)(A..., ...)> {
    static constexpr int value = 0;
};
template <typename R, typename... A>
struct HostEntryRemoves<R(__stdcall*)(A...)> {
    static constexpr int value = (0 + ... + static_cast<int>((sizeof(A) + 3) / 4 * 4));
};
template <typename R, typename First, typename Second, typename... A>
struct HostEntryRemoves<R(__fastcall*)(First, Second, A...)> {
    static constexpr int value = (0 + ... + static_cast<int>((sizeof(A) + 3) / 4 * 4));
};
template <typename R, typename First>
struct HostEntryRemoves<R(__fastcall*)(First)> {
    static constexpr int value = 0;
};
template <typename R>
struct HostEntryRemoves<R(__fastcall*)()> {
    static constexpr int value = 0;
};

#define HOST_ROW_MATCHES_PROTOTYPE(ordinal, removes)               \
    static_assert(HostEntryRemoves<HostFn##ordinal>::value == (removes), \
                  "host entry " #ordinal ": the bytes removed in HOST_ENTRY_TABLE differ from its prototype");
HOST_ENTRY_TABLE(HOST_ROW_MATCHES_PROTOTYPE)
#undef HOST_ROW_MATCHES_PROTOTYPE

#define HOST(ordinal) (reinterpret_cast<HostFn##ordinal>(BindingSlot[HostRow##ordinal]))
