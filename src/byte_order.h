// Bytes loaded and stored as one word with the first byte in memory the
// lowest, on every CPU: code that works on several bytes at once then finds
// byte k at bits 8k to 8k + 7 and computes alike on big-endian CPUs. On
// little-endian ones these are plain loads and stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if !defined(__BYTE_ORDER__)
#error "korvel needs the compiler's __BYTE_ORDER__"
#endif

namespace korvel {

inline constexpr bool big_endian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// The 8 bytes at `p`.
inline __attribute__((always_inline)) uint64_t load_le64(const void* p) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (big_endian) word = __builtin_bswap64(word);
    return word;
}

// The `n` bytes at `p` (0 to 8), zero bytes above them.
inline __attribute__((always_inline)) uint64_t load_le(const void* p, size_t n) {
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    if constexpr (big_endian) word = __builtin_bswap64(word);
    return word;
}

// The 8 bytes of `word` at `p`, its lowest first.
inline __attribute__((always_inline)) void store_le64(void* p, uint64_t word) {
    if constexpr (big_endian) word = __builtin_bswap64(word);
    std::memcpy(p, &word, 8);
}

// The four 16-bit lanes of `lanes` as four units at `p`, its lowest first.
inline __attribute__((always_inline)) void store_lanes16(uint16_t* p, uint64_t lanes) {
    if constexpr (big_endian) {
        // The lanes in reverse order, each unit's bytes as they are.
        lanes = lanes << 48 | (lanes << 16 & 0x0000FFFF00000000ULL) | (lanes >> 16 & 0x00000000FFFF0000ULL) |
                lanes >> 48;
    }
    std::memcpy(p, &lanes, 8);
}

}  // namespace korvel
