// FNV-1a, 32 bits: the journal's fingerprints and checks, and the data set's tag.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kFnvBasis = 2166136261u;

inline uint32_t Fnv(uint32_t hash, const void* bytes, std::size_t length) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (std::size_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * 16777619u;
    return hash;
}
