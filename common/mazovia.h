// Polish texts written readably in UTF-8 and turned into Mazovia bytes at compile time.
//
//   inline constexpr auto kTitle = "Błąd"_mz;   // kTitle.c_str() -> "B\x92\x86d"
//
// A character that has no Mazovia byte makes the literal operator fail to
// evaluate, which is a compile error. Control bytes such as \x01 pass through;
// remember that C hex escapes are greedy, so "\x01" "c" stands for 0x01 'c'.
#pragma once

#include <cstddef>

namespace mazovia {

// Mazovia code of one Unicode code point, or -1 when it has none.
constexpr int Code(unsigned cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    switch (cp) {
        case 0x0105: return 0x86;  // ą
        case 0x0107: return 0x8D;  // ć
        case 0x0119: return 0x91;  // ę
        case 0x0142: return 0x92;  // ł
        case 0x0144: return 0xA4;  // ń
        case 0x00F3: return 0xA2;  // ó
        case 0x015B: return 0x9E;  // ś
        case 0x017A: return 0xA6;  // ź
        case 0x017C: return 0xA7;  // ż
        case 0x0104: return 0x8F;  // Ą
        case 0x0106: return 0x95;  // Ć
        case 0x0118: return 0x90;  // Ę
        case 0x0141: return 0x9C;  // Ł
        case 0x0143: return 0xA5;  // Ń
        case 0x00D3: return 0xA3;  // Ó
        case 0x015A: return 0x98;  // Ś
        case 0x0179: return 0xA0;  // Ź
        case 0x017B: return 0xA1;  // Ż
        default: return -1;
    }
}

// Not constexpr: reaching one of these in a constant evaluation stops the build
// with the function's name in the message.
void character_without_a_Mazovia_code();
void malformed_UTF8_in_literal();

// A UTF-8 string literal usable as a template argument.
template <std::size_t N>
struct Utf8Literal {
    char bytes[N]{};
    consteval Utf8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
    }
};

// Walks the UTF-8 text; with out == nullptr it only counts the output bytes.
// Malformed UTF-8 or an unmapped letter stops the build.
template <std::size_t N>
constexpr std::size_t Translate(const Utf8Literal<N>& in, char* out) {
    std::size_t o = 0;
    for (std::size_t i = 0; i + 1 < N;) {
        unsigned c = static_cast<unsigned char>(in.bytes[i]);
        unsigned cp = 0;
        std::size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else {
            malformed_UTF8_in_literal();
        }
        for (std::size_t k = 1; k < len; ++k) {
            if (i + k + 1 >= N) malformed_UTF8_in_literal();
            unsigned cc = static_cast<unsigned char>(in.bytes[i + k]);
            if ((cc & 0xC0) != 0x80) malformed_UTF8_in_literal();
            cp = (cp << 6) | (cc & 0x3F);
        }
        int code = Code(cp);
        if (code < 0) character_without_a_Mazovia_code();
        if (out) out[o] = static_cast<char>(code);
        ++o;
        i += len;
    }
    return o;
}

// Mazovia text of a fixed length, zero-terminated.
template <std::size_t Len>
struct Text {
    char bytes[Len + 1]{};
    constexpr const char* c_str() const { return bytes; }
    constexpr char* data() { return bytes; }
    static constexpr std::size_t length = Len;
    static constexpr std::size_t size = Len + 1;  // with the terminator
};

}  // namespace mazovia

template <mazovia::Utf8Literal S>
consteval auto operator""_mz() {
    constexpr std::size_t len = mazovia::Translate(S, nullptr);
    mazovia::Text<len> t{};
    mazovia::Translate(S, t.bytes);
    return t;
}
