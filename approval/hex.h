// Hexadecimal digits of the journal's stored forms (the lock file's lines and
// the earlier version's value).
#pragma once

#include <cstdint>

inline int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// digits hexadecimal digits, or false.
inline bool GetHex(const char* in, int digits, uint32_t* value) {
    *value = 0;
    for (int k = 0; k < digits; ++k) {
        const int v = HexValue(in[k]);
        if (v < 0) return false;
        *value = *value << 4 | static_cast<uint32_t>(v);
    }
    return true;
}

// value as digits upper-case hexadecimal digits, no terminator.
inline void PutHex(char* out, uint32_t value, int digits) {
    constexpr char kHex[] = "0123456789ABCDEF";
    for (int k = digits - 1; k >= 0; --k, value >>= 4) out[k] = kHex[value & 0xF];
}
