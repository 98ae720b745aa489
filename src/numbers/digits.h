// Decimal digits of unsigned integers, for the integer and float writers.
// Free of Python so that the C++ tests can check it alone.
#pragma once

#include "../byte_order.h"
#include "../simd/target.h"

#include <cstdint>

#if defined(KORVEL_SSE2)
#include <emmintrin.h>
#endif

namespace korvel {

// 10**0 to 10**19.
inline constexpr uint64_t powers_of_ten[20] = {1ULL,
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

// The number of decimal digits of `value` (1 for 0).
inline __attribute__((always_inline)) unsigned decimal_length(uint64_t value) {
    // The bit length times log10(2) (1233 / 4096 from below) is the digit
    // count or one less. (value | 1 counts 0 as one digit and changes no
    // other answer: powers of ten are even.)
    unsigned guess = static_cast<unsigned>(64 - __builtin_clzll(value | 1)) * 1233 >> 12;
    return guess + ((value | 1) >= powers_of_ten[guess]);
}

// The eight decimal digits of `value` < 10**8, leading zeros included, as
// ASCII bytes, the first the lowest (store_le64 puts them in memory
// order). Each step splits every lane of the word into a high and a low
// part in lanes half as wide: 32-bit lanes hold value / 10**4 and
// value % 10**4, then 16-bit lanes hundreds, then bytes single digits.
// Division by a small constant is a multiplication and a shift that is
// exact for the lane's range (x * 5243 >> 19 is x / 100 for x < 10**4,
// x * 103 >> 10 is x / 10 for x < 100), and no lane's product reaches the
// next lane.
inline __attribute__((always_inline)) uint64_t eight_digits(uint32_t value) {
    uint64_t fours = (value / 10000) | (static_cast<uint64_t>(value % 10000) << 32);
    uint64_t hundreds = (fours * 5243 >> 19) & 0x0000007F0000007FULL;
    uint64_t twos = hundreds | ((fours - hundreds * 100) << 16);
    uint64_t tens = (twos * 103 >> 10) & 0x000F000F000F000FULL;
    uint64_t ones = tens | ((twos - tens * 10) << 8);
    return ones + 0x3030303030303030ULL;
}

#if defined(KORVEL_SSE2)
// A constant the compiler cannot see through, so that a multiplication by
// it stays one instruction rather than shifts and additions.
inline __m128i opaque(__m128i constant) {
    __asm__("" : "+x"(constant));
    return constant;
}

// The 16 digits of high * 10**8 + low (both below 10**8), given as high
// << 32 | low, leading zeros included, in memory order: eight_digits for
// both halves at once, in 64-bit lanes (each half in the lane's low word,
// the other word ignored). There x * 109951163 >> 40 is x / 10**4 for x <
// 10**8; the 16-bit steps take the high half of the product. The last
// step puts the tens t in the low byte and the ones x - 10 t in the high
// one at once: 256 x - 2559 t.
inline __m128i sixteen_digits(uint64_t halves) {
    __m128i x = _mm_shuffle_epi32(_mm_cvtsi64_si128(static_cast<long long>(halves)), _MM_SHUFFLE(0, 0, 1, 1));
    __m128i fours_high = _mm_srli_epi64(_mm_mul_epu32(x, _mm_set1_epi32(109951163)), 40);
    __m128i fours_low = _mm_sub_epi64(x, _mm_mul_epu32(fours_high, _mm_set1_epi32(10000)));
    __m128i fours = _mm_or_si128(fours_high, _mm_slli_epi64(fours_low, 32));
    __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(fours, _mm_set1_epi16(5243)), 3);
    __m128i twos = _mm_or_si128(
        hundreds, _mm_slli_epi32(_mm_sub_epi16(fours, _mm_mullo_epi16(hundreds, opaque(_mm_set1_epi16(100)))), 16));
    __m128i tens = _mm_mulhi_epu16(twos, _mm_set1_epi16(6554));
    __m128i ones = _mm_sub_epi16(_mm_slli_epi16(twos, 8), _mm_mullo_epi16(tens, opaque(_mm_set1_epi16(2559))));
    return _mm_add_epi8(ones, _mm_set1_epi8('0'));
}
#endif

// Writes `value` < 10**count as `count` digits (with leading zeros where
// it has fewer) at `p`, count <= 17. Up to 8 bytes after them may be
// overwritten.
inline __attribute__((always_inline)) void put_digits(char* p, uint64_t value, unsigned count) {
    if (count <= 8) {
        // The word's first 8 - count bytes are leading zeros.
        uint64_t word = eight_digits(static_cast<uint32_t>(value)) >> (8 * (8 - count));
        store_le64(p, word);
        return;
    }
    if (count == 17) {
        uint64_t top = value / 10000000000000000ULL;
        *p++ = static_cast<char>('0' + top);
        value -= top * 10000000000000000ULL;
        count = 16;
    }
    uint64_t high = value / 100000000;
    uint64_t word;
    if (count == 9) {
        // One leading digit (nine-digit numbers such as identifiers are
        // common).
        *p = static_cast<char>('0' + high);
    } else {
        word = eight_digits(static_cast<uint32_t>(high)) >> (8 * (16 - count));
        store_le64(p, word);
    }
    word = eight_digits(static_cast<uint32_t>(value - high * 100000000));
    store_le64(p + count - 8, word);
}

// Writes the digits of any 64-bit value at `p`; returns their end. Up to
// 8 bytes after them may be overwritten.
inline __attribute__((always_inline)) char* put_u64(char* p, uint64_t value) {
    if (value < 10) {
        *p = static_cast<char>('0' + value);
        return p + 1;
    }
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

// A '-' when `negative`, then the digits of `magnitude`; returns their end.
// p[0] is written either way, and up to 8 bytes after the end.
inline __attribute__((always_inline)) char* put_signed_u64(char* p, bool negative, uint64_t magnitude) {
    *p = '-';
    return put_u64(p + negative, magnitude);
}

// The magnitude of any 64-bit value, taken unsigned so that -2**63 needs
// no special case.
inline uint64_t magnitude_of(int64_t value) {
    uint64_t bits = static_cast<uint64_t>(value);
    return value < 0 ? 0 - bits : bits;
}

}  // namespace korvel
