// The host entries, exported by ordinal (TALVEN.def) with the host's calling conventions.
//
// Every entry turns its arguments into a logged Call and lets the owning area
// answer it. Stdcall entries remove their arguments; 52029, 41399, 52224,
// 52023 and 52026 leave that to the caller; 33197 takes its argument in ECX.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "internal.h"

using sim::Call;
using sim::detail::Dispatch;
using sim::detail::TextAt;

namespace {

// Logs args in the order of the entry's parameters, which the areas rely on when they read args by
// index. Addresses in textArgs are also read as text before the call is answered, so the log keeps
// the words even if the buffer changes later.
template <typename... A>
uint32_t Entry(uint32_t ordinal, std::initializer_list<uint32_t> args, std::initializer_list<uint32_t> textArgs = {}) {
    Call call;
    call.ordinal = ordinal;
    call.args = args;
    for (uint32_t t : textArgs) call.texts.push_back(TextAt(t));
    return Dispatch(std::move(call));
}

// Brings pointers and integers to the 32-bit words a Call holds; a negative number keeps its bits,
// so -1 becomes 0xFFFFFFFF.
template <typename T>
uint32_t U(T value) {
    if constexpr (std::is_pointer_v<T>)
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    else
        return static_cast<uint32_t>(value);
}

// "%s"-only formatting as the host's message entries do it for the plug-in's formats.
std::string FormatS(const char* format, va_list args, std::vector<uint32_t>& consumed) {
    // "%s: 5%%" with the text Ala gives "Ala: 5%" and one consumed address. Other sequences are
    // copied unchanged and take no argument, so "%d" stays "%d". A null format gives an empty
    // text.
    std::string out;
    for (const char* p = format; p && *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            // Each argument is one four-byte stack slot, the size of a pointer here; reading it as
            // a number lets the address be logged as well.
            const uint32_t a = va_arg(args, uint32_t);
            consumed.push_back(a);
            out += TextAt(a);
            // Steps over the second character of the pair; the loop itself steps over the first.
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace

extern "C" {

// 52028 (title, text, flags): shows a message.
int32_t __stdcall SimEntry52028(const char* title, const char* text, uint32_t flags) {
    // The title is texts[0] and the message texts[1]; args holds their addresses.
    return Entry(52028, {U(title), U(text), flags}, {U(title), U(text)});
}

// 52029 (title, format, flags, ...): shows the formatted text; caller-cleaned.
int32_t __cdecl SimEntry52029(const char* title, const char* format, uint32_t flags, ...) {
    // Built by hand instead of through Entry, because the number of arguments depends on the
    // format.
    Call call;
    call.ordinal = 52029;
    call.args = {U(title), U(format), flags};
    va_list args;
    // The variable arguments begin after flags, the last named parameter. The function cannot know
    // at compile time how many there are, so the caller has to remove them.
    va_start(args, flags);
    std::vector<uint32_t> consumed;
    const std::string formatted = FormatS(format, args, consumed);
    va_end(args);
    // The addresses taken by the format follow the three fixed arguments, so the first %s is
    // args[3].
    call.args.insert(call.args.end(), consumed.begin(), consumed.end());
    // The raw format is kept beside the result, so a test can check either: texts[1] is the
    // format, texts[2] what the user would see.
    call.texts = {TextAt(U(title)), TextAt(U(format)), formatted};
    return Dispatch(std::move(call));
}

// 52158 (buffer, the same buffer, 1, 3): converts the text in place.
int32_t __stdcall SimEntry52158(char* text, char* same, uint32_t a, uint32_t b) {
    // The text is read before Dispatch, so the log holds it as it was before the conversion.
    return Entry(52158, {U(text), U(same), a, b}, {U(text)});
}

// 41399 (file, mode, section, key, format, va_list): caller-cleaned.
int32_t __cdecl SimEntry41399(const char* file, int32_t mode, const char* section, const char* key,
                              const char* format, va_list more) {
    // The va_list is logged as a bare word and not expanded here, so unlike 52029 the log has no
    // formatted text; texts ends with the format.
    return Entry(41399, {U(file), U(mode), U(section), U(key), U(format), U(more)},
                 {U(file), U(section), U(key), U(format)});
}

// 52224 (mode, section, key, format, va_list): caller-cleaned.
int32_t __cdecl SimEntry52224(int32_t mode, const char* section, const char* key, const char* format,
                              va_list more) {
    // With no file name the texts start at the section, so the key is texts[1] here but texts[2]
    // for 41399.
    return Entry(52224, {U(mode), U(section), U(key), U(format), U(more)}, {U(section), U(key), U(format)});
}

int32_t __stdcall SimEntry32300() { return Entry(32300, {}); }
// As a stdcall function it removes its own eight bytes; changing the convention or the number of
// parameters would leave the caller's stack pointer wrong. The same holds for the other stdcall
// entries.
int32_t __stdcall SimEntry32408(uint32_t mask, uint32_t set) { return Entry(32408, {mask, set}); }
// Only the address is passed on; Register52081 reads the 24 bytes behind it, so the record must be
// readable during the call.
int32_t __stdcall SimEntry52081(const void* record) { return Entry(52081, {U(record)}); }
int32_t __stdcall SimEntry52082(uint32_t id) { return Entry(52082, {id}); }

// 52023 (1668, cell, 0, text, ...): caller-cleaned, variadic.
int32_t __cdecl SimEntry52023(uint32_t code, int32_t* cell, uint32_t zero, const char* text, ...) {
    // Arguments after the text are not read or logged. The text is the only entry in texts, where
    // Notice52023 looks for it.
    return Entry(52023, {code, U(cell), zero, U(text)}, {U(text)});
}

// 52026 (template, dialog id, 0, callback): caller-cleaned.
int32_t __cdecl SimEntry52026(const void* dialogTemplate, uint32_t id, uint32_t zero, void* callback) {
    // RunDialog52026 reads these by position: template, dialog id, third value, callback. The
    // plug-in's callback runs inside this call, before it returns.
    return Entry(52026, {U(dialogTemplate), id, zero, U(callback)});
}

int32_t __stdcall SimEntry52030(const char* text) { return Entry(52030, {U(text)}, {U(text)}); }
int32_t __stdcall SimEntry52034(uint32_t a, uint32_t b, uint32_t c) { return Entry(52034, {a, b, c}); }
int32_t __stdcall SimEntry52064() { return Entry(52064, {}); }
int32_t __stdcall SimEntry52228(uint32_t v) { return Entry(52228, {v}); }
int32_t __stdcall SimEntry52230() { return Entry(52230, {}); }
int32_t __stdcall SimEntry52232(int32_t position, int32_t count) { return Entry(52232, {U(position), U(count)}); }
int32_t __stdcall SimEntry52235(uint32_t v) { return Entry(52235, {v}); }
int32_t __stdcall SimEntry51594() { return Entry(51594, {}); }
void* __stdcall SimEntry52256(int32_t table) {
    // Answers are plain 32-bit words, so this one is turned back into the pointer the plug-in
    // expects.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(Entry(52256, {U(table)})));
}

// 33197: one argument in ECX, nothing on the stack.
int32_t __fastcall SimEntry33197(int32_t value) { return Entry(33197, {U(value)}); }

int32_t __stdcall SimEntry52465(void* table, uint32_t v) { return Entry(52465, {U(table), v}); }
int32_t __stdcall SimEntry51425(uint32_t file, void** table, char* buffer, uint32_t zero) {
    // The table cell and the buffer are logged as addresses, args[1] and args[2], through which
    // the answering code can reach the plug-in's memory.
    return Entry(51425, {file, U(table), U(buffer), zero});
}
int32_t __stdcall SimEntry52330(void* lines, int32_t count, void* header, uint32_t z1, uint32_t z2) {
    // Lines come first here, at args[0] with their count at args[1]; 52331 has the header first
    // and the lines at args[2].
    return Entry(52330, {U(lines), U(count), U(header), z1, z2});
}
int32_t __stdcall SimEntry52331(void* header, uint32_t z, void* lines, int32_t count) {
    return Entry(52331, {U(header), z, U(lines), U(count)});
}
int32_t __stdcall SimEntry50516(uint32_t file, char* buffer, void* table, int32_t* count) {
    // The buffer precedes the table, the reverse of 51425, and args[3] is the address of the
    // count, not the count.
    return Entry(50516, {file, U(buffer), U(table), U(count)});
}
int32_t __stdcall SimEntry52302(int32_t status, uint32_t z1, int32_t* handle, uint32_t z2) {
    // The handle is passed by address at args[2], whereas 52286 and 52287 take it by value at
    // args[4].
    return Entry(52302, {U(status), z1, U(handle), z2});
}
int32_t __stdcall SimEntry52286(uint32_t z1, int32_t position, void* table, uint32_t z2, int32_t handle) {
    return Entry(52286, {z1, U(position), U(table), z2, U(handle)});
}
int32_t __stdcall SimEntry52287(uint32_t z1, int32_t position, void* table, uint32_t z2, int32_t handle) {
    // Same parameters as 52286; only the ordinal in the log tells the two apart.
    return Entry(52287, {z1, U(position), U(table), z2, U(handle)});
}
int32_t __stdcall SimEntry52327(void* backup, int32_t* companion, int32_t* count, uint32_t n, void* lineTable,
                                uint32_t z) {
    // Companion and count are addresses here, so a test reading args[2] must look through it to
    // get the number; 52329 and 52330 pass the count itself.
    return Entry(52327, {U(backup), U(companion), U(count), n, U(lineTable), z});
}
int32_t __stdcall SimEntry52328(void* backup, int32_t* companion, int32_t* count, uint32_t n, void* lineTable,
                                uint32_t z) {
    return Entry(52328, {U(backup), U(companion), U(count), n, U(lineTable), z});
}
int32_t __stdcall SimEntry52329(void* lines, int32_t count, void* lineTable, uint32_t a8) {
    return Entry(52329, {U(lines), U(count), U(lineTable), a8});
}
int32_t __stdcall SimEntry52470(uint32_t a2, void* lineTable, void* lines, int32_t* count, uint32_t a8,
                                uint32_t event, uint32_t z1, uint32_t one, uint32_t z3, uint32_t z4, uint32_t z5,
                                uint32_t z6) {
    // Twelve words, so the function removes 48 bytes. The count is again an address, at args[3],
    // and the event is args[5].
    return Entry(52470, {a2, U(lineTable), U(lines), U(count), a8, event, z1, one, z3, z4, z5, z6});
}
int32_t __stdcall SimEntry52083(int16_t* flags, uint32_t field, uint32_t mode) {
    // Transfer52083 uses only args[0], the flag array; field and mode are there for the log.
    return Entry(52083, {U(flags), field, mode});
}
// Takes a flag array as 52083 does, but the settings area answers it, so no dialog has to be
// running.
int32_t __stdcall SimEntry51558(int16_t* flags) { return Entry(51558, {U(flags)}); }

}  // extern "C"
