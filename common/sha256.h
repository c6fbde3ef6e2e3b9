// SHA-256 (FIPS 180-4) over bytes given in pieces: the plug-in names its own
// file by this hash, the one `sha256sum` and `certutil -hashfile` print.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sha256 {

struct State {
    uint32_t h[8];
    uint8_t pending[64];
    std::size_t pendingBytes;
    uint64_t totalBytes;
};

inline constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline void Begin(State* s) {
    static constexpr uint32_t kStart[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                           0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    for (int i = 0; i < 8; ++i) s->h[i] = kStart[i];
    s->pendingBytes = 0;
    s->totalBytes = 0;
}

inline void Block(State* s, const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t{p[4 * i]} << 24 | uint32_t{p[4 * i + 1]} << 16 | uint32_t{p[4 * i + 2]} << 8 | p[4 * i + 3];
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = s->h[0], b = s->h[1], c = s->h[2], d = s->h[3], e = s->h[4], f = s->h[5], g = s->h[6], h = s->h[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    s->h[0] += a;
    s->h[1] += b;
    s->h[2] += c;
    s->h[3] += d;
    s->h[4] += e;
    s->h[5] += f;
    s->h[6] += g;
    s->h[7] += h;
}

inline void Add(State* s, const uint8_t* bytes, std::size_t count) {
    s->totalBytes += count;
    while (count > 0) {
        if (s->pendingBytes == 0 && count >= 64) {
            Block(s, bytes);
            bytes += 64;
            count -= 64;
            continue;
        }
        const std::size_t take = count < 64 - s->pendingBytes ? count : 64 - s->pendingBytes;
        for (std::size_t i = 0; i < take; ++i) s->pending[s->pendingBytes + i] = bytes[i];
        s->pendingBytes += take;
        bytes += take;
        count -= take;
        if (s->pendingBytes == 64) {
            Block(s, s->pending);
            s->pendingBytes = 0;
        }
    }
}

// The digest as 64 lowercase hexadecimal digits and a terminator.
inline void End(State* s, char hex[65]) {
    const uint64_t bits = s->totalBytes * 8;
    uint8_t tail[72] = {0x80};
    const std::size_t padding = (s->pendingBytes < 56 ? 56 : 120) - s->pendingBytes;
    for (int i = 0; i < 8; ++i) tail[padding + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    const uint64_t total = s->totalBytes;
    Add(s, tail, padding + 8);
    s->totalBytes = total;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) hex[8 * i + j] = kDigits[(s->h[i] >> (28 - 4 * j)) & 0xF];
    hex[64] = '\0';
}

}  // namespace sha256
