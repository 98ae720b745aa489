// Decimal digits of unsigned integers, for the integer and float writers.
// Free of Python so that the C++ tests can check it alone.
#pragma once

#include <cstdint>
#include <cstring>

namespace korvel {

// The number of decimal digits of `value` (1 for 0).
inline unsigned decimal_length(uint64_t value) {
    static constexpr uint64_t thresholds[20] = {0,
                                                10ULL,
                                                100ULL,
                                                1000ULL,
                                                10000ULL,
                                                100000ULL,
                                                1000000ULL,
                                                10000000ULL,
                                                100000000ULL,
                                                1000000000ULL,
                                                10000000000ULL,
                                                100000000000ULL,
                                                1000000000000ULL,
                                                10000000000000ULL,
                                                100000000000000ULL,
                                                1000000000000000ULL,
                                                10000000000000000ULL,
                                                100000000000000000ULL,
                                                1000000000000000000ULL,
                                                10000000000000000000ULL};
    // The bit length times log10(2) (1233 / 4096 from below) is the digit
    // count or one less.
    unsigned guess = static_cast<unsigned>(64 - __builtin_clzll(value | 1)) * 1233 >> 12;
    return guess + (value >= thresholds[guess]);
}

// The eight decimal digits of `value` < 10**8, leading zeros included, as
// ASCII bytes in memory order. Each step splits every lane of the word
// into a high and a low part in lanes half as wide: 32-bit lanes hold
// value / 10**4 and value % 10**4, then 16-bit lanes hundreds, then bytes
// single digits. Division by a small constant is a multiplication and a
// shift that is exact for the lane's range (x * 5243 >> 19 is x / 100 for
// x < 10**4, x * 103 >> 10 is x / 10 for x < 100), and no lane's product
// reaches the next lane.
inline uint64_t eight_digits(uint32_t value) {
    uint64_t fours = (value / 10000) | (static_cast<uint64_t>(value % 10000) << 32);
    uint64_t hundreds = (fours * 5243 >> 19) & 0x0000007F0000007FULL;
    uint64_t twos = hundreds | ((fours - hundreds * 100) << 16);
    uint64_t tens = (twos * 103 >> 10) & 0x000F000F000F000FULL;
    uint64_t ones = tens | ((twos - tens * 10) << 8);
    return ones + 0x3030303030303030ULL;
}

// Writes `value` < 10**count as `count` digits (with leading zeros where
// it has fewer) at `p`, count <= 17. Up to 8 bytes after them may be
// overwritten.
inline void put_digits(char* p, uint64_t value, unsigned count) {
    if (count <= 8) {
        // The word's first 8 - count bytes are leading zeros.
        uint64_t word = eight_digits(static_cast<uint32_t>(value)) >> (8 * (8 - count));
        std::memcpy(p, &word, 8);
        return;
    }
    if (count == 17) {
        uint64_t top = value / 10000000000000000ULL;
        *p++ = static_cast<char>('0' + top);
        value -= top * 10000000000000000ULL;
        count = 16;
    }
    uint64_t high = value / 100000000;
    uint64_t word = eight_digits(static_cast<uint32_t>(high)) >> (8 * (16 - count));
    std::memcpy(p, &word, 8);
    word = eight_digits(static_cast<uint32_t>(value - high * 100000000));
    std::memcpy(p + count - 8, &word, 8);
}

// Writes the digits of any 64-bit value at `p`; returns their end. Up to
// 8 bytes after them may be overwritten.
inline char* put_u64(char* p, uint64_t value) {
    unsigned count = decimal_length(value);
    if (count <= 17) {
        put_digits(p, value, count);
        return p + count;
    }
    // 18 to 20 digits: the leading 2 to 4, then 16.
    uint64_t top = value / 10000000000000000ULL;
    unsigned top_count = count - 16;
    put_digits(p, top, top_count);
    put_digits(p + top_count, value - top * 10000000000000000ULL, 16);
    return p + count;
}

}  // namespace korvel
