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

// Unicode code point of each byte 0x80 to 0xFF of the code page: the PC
// (437) set with the eighteen Polish letters in their Mazovia places.
inline constexpr unsigned short kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x0105, 0x00E7,  // 0x80  ą at 0x86
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x0107, 0x00C4, 0x0104,  // 0x88  ć 0x8D, Ą 0x8F
    0x0118, 0x0119, 0x0142, 0x00F4, 0x00F6, 0x0106, 0x00FB, 0x00F9,  // 0x90  Ę ę ł, Ć 0x95
    0x015A, 0x00D6, 0x00DC, 0x00A2, 0x0141, 0x00A5, 0x015B, 0x0192,  // 0x98  Ś, Ł 0x9C, ś 0x9E
    0x0179, 0x017B, 0x00F3, 0x00D3, 0x0144, 0x0143, 0x017A, 0x017C,  // 0xA0  Ź Ż ó Ó ń Ń ź ż
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

// The code point of one byte of Mazovia text.
constexpr unsigned CodePoint(unsigned char byte) { return byte < 0x80 ? byte : kUpperHalf[byte - 0x80]; }

// Mazovia code of one Unicode code point, or -1 when it has none: the same
// table read the other way, so both directions are one table.
constexpr int Code(unsigned cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    for (unsigned b = 0; b < 128; ++b)
        if (kUpperHalf[b] == cp) return static_cast<int>(0x80 + b);
    return -1;
}

// Every byte of the upper half stands for a character of its own, none ASCII.
constexpr bool OneCharacterEach() {
    for (unsigned b = 0x80; b < 0x100; ++b)
        if (kUpperHalf[b - 0x80] < 0x80 || Code(kUpperHalf[b - 0x80]) != static_cast<int>(b)) return false;
    return true;
}
static_assert(OneCharacterEach());

// A UTF-16 text (a file's path) in Mazovia bytes, for a message: a character
// without a Mazovia code becomes '?'. Always terminated when size > 0; returns
// the bytes written.
inline int FromWide(const wchar_t* text, char* out, int size) {
    if (size <= 0) return 0;
    int length = 0;
    for (; text[length] && length < size - 1; ++length) {
        const int code = Code(static_cast<unsigned>(static_cast<unsigned short>(text[length])));
        out[length] = code < 0 ? '?' : static_cast<char>(code);
    }
    out[length] = '\0';
    return length;
}

// Mazovia bytes (a file name as a host that works in Mazovia hands it) in
// UTF-16. Returns the characters written, or -1 (and "") when they do not fit
// size with their terminator.
inline int ToWide(const char* text, wchar_t* out, int size) {
    if (size <= 0) return -1;
    int length = 0;
    for (; text[length]; ++length) {
        if (length >= size - 1) {
            out[0] = L'\0';
            return -1;
        }
        out[length] = static_cast<wchar_t>(CodePoint(static_cast<unsigned char>(text[length])));
    }
    out[length] = L'\0';
    return length;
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

// The eighteen Polish letters in their Mazovia places.
static_assert([] {
    constexpr auto letters = "ąćęłńóśźżĄĆĘŁŃÓŚŹŻ"_mz;
    constexpr char kBytes[] = "\x86\x8D\x91\x92\xA4\xA2\x9E\xA6\xA7\x8F\x95\x90\x9C\xA5\xA3\x98\xA0\xA1";
    for (std::size_t i = 0; i < sizeof kBytes; ++i)
        if (letters.bytes[i] != kBytes[i]) return false;
    return letters.length == 18;
}());
