// The text of a finite double: its shortest round-trip digits, always with
// a decimal point or an exponent. Free of Python so that the C++ tests can
// check it alone.
#pragma once

#include "../simd/target.h"

#include "digits.h"
#include "shortest_decimal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvel {

// A significand's digits padded with zeros to 17, so that each digit has
// a fixed place whatever their number is (16 and 17 alternate in data):
// the first, and the other 16 in a vector. They are stored with 16-byte
// stores and never read back (a load of fresh bytes that spans several
// stores stalls the processor).
class FloatDigits {
public:
    explicit FloatDigits(uint64_t padded) {
        // The first digit and the first nine, both straight from `padded`,
        // so that neither division waits for the other.
        uint64_t first = padded / 10000000000000000ULL;
        uint64_t nine = padded / 100000000;
        uint64_t high = nine - first * 100000000;
        uint64_t low = padded - nine * 100000000;
        first_ = static_cast<char>('0' + first);
#if defined(KORVEL_SSE2)
        rest_ = sixteen_digits(high, low);
#else
        uint64_t high_text = eight_digits(static_cast<uint32_t>(high));
        uint64_t low_text = eight_digits(static_cast<uint32_t>(low));
        std::memcpy(rest_, &high_text, 8);
        std::memcpy(rest_ + 8, &low_text, 8);
        padded_ = padded;
#endif
    }

    // The number of digits before the padding zeros, 1 to 17.
    int count() const {
#if defined(KORVEL_SSE2)
        // One bit per digit after the first that is not '0'; the highest
        // one is the last significant digit.
        unsigned nonzero = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(rest_, _mm_set1_epi8('0')))) & 0xFFFF;
        return 32 - __builtin_clz(nonzero << 1 | 1);
#else
        int zeros = 0;
        shortest::remove_trailing_zeros(padded_, zeros);
        return 17 - zeros;
#endif
    }

    // Stores the 17 digits at `p`.
    void put(char* p) const {
        *p = first_;
#if defined(KORVEL_SSE2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 1), rest_);
#else
        std::memcpy(p + 1, rest_, 16);
#endif
    }

    // Stores the first `point` (1 to 16) digits, '.', and the others at
    // `p`: 18 bytes.
    void put_with_point(char* p, int point) const {
#if defined(KORVEL_SSE2)
        // Bytes 0 to 15 of the digits, then the same moved up by one; a
        // window into each constant row below picks, by `point`, the bytes
        // before the point, the point, and the bytes after it.
        alignas(16) static constexpr unsigned char before[32] = {
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        alignas(16) static constexpr unsigned char after[33] = {
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        alignas(16) static constexpr unsigned char dot[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                              0, 0, 0, 0, 0, '.'};
        __m128i digits = _mm_or_si128(_mm_slli_si128(rest_, 1), _mm_cvtsi32_si128(static_cast<unsigned char>(first_)));
        __m128i moved = _mm_slli_si128(digits, 1);
        auto window = [](const unsigned char* row, int offset) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + offset));
        };
        __m128i text = _mm_or_si128(_mm_or_si128(_mm_and_si128(digits, window(before, 16 - point)),
                                                 _mm_and_si128(moved, window(after, 16 - point))),
                                    window(dot, 16 - point));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), text);
        // Digits 15 and 16 move to bytes 16 and 17; the point takes byte 16
        // when it follows 16 digits.
        uint16_t last = static_cast<uint16_t>(_mm_extract_epi16(rest_, 7));
        if (point == 16) last = static_cast<uint16_t>((last & 0xFF00) | '.');
        std::memcpy(p + 16, &last, 2);
#else
        p[0] = first_;
        std::memcpy(p + 1, rest_, static_cast<size_t>(point) - 1);
        p[point] = '.';
        std::memcpy(p + point + 1, rest_ + point - 1, static_cast<size_t>(17 - point));
#endif
    }

private:
#if defined(KORVEL_SSE2)
    __m128i rest_;
#else
    char rest_[16];
    uint64_t padded_;
#endif
    char first_;
};

// Room format_float may write into; the text itself is at most 24 bytes.
inline constexpr size_t float_text_room = 32;

// Writes the text of finite `x` at `text` and returns its length.
inline __attribute__((always_inline)) size_t format_float(double x, char* text) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    char* p = text;
    if (bits >> 63) *p++ = '-';  // negative zero included
    bits &= ~(uint64_t{1} << 63);
    if (bits == 0) {
        std::memcpy(p, "0.0", 3);
        return static_cast<size_t>(p + 3 - text);
    }
    double magnitude;
    std::memcpy(&magnitude, &bits, sizeof bits);
    PaddedDecimal decimal = padded_shortest_decimal(magnitude);
    // The power of ten of the first digit.
    int e = decimal.exponent;
    FloatDigits digits(decimal.digits);
    int n = digits.count();
    if (e < -5 || e > 15) {
        // d[.ddd]e+-x
        if (n > 1) {
            digits.put_with_point(p, 1);
            p += n + 1;
        } else {
            digits.put(p);
            p += 1;
        }
        *p++ = 'e';
        *p++ = e < 0 ? '-' : '+';
        unsigned m = static_cast<unsigned>(e < 0 ? -e : e);
        if (m >= 100) {
            *p++ = static_cast<char>('0' + m / 100);
            m %= 100;
            *p++ = static_cast<char>('0' + m / 10);
        } else if (m >= 10) {
            *p++ = static_cast<char>('0' + m / 10);
        }
        *p++ = static_cast<char>('0' + m % 10);
    } else if (e >= n - 1) {
        // An integer: its digits and the zeros after them, ".0".
        digits.put(p);
        p += e + 1;
        std::memcpy(p, ".0", 2);
        p += 2;
    } else if (e >= 0) {
        digits.put_with_point(p, e + 1);
        p += n + 1;
    } else {
        // 0.0000ddd with up to four zeros after the point.
        std::memcpy(p, "0.0000", 6);
        p += 1 - e;
        digits.put(p);
        p += n;
    }
    return static_cast<size_t>(p - text);
}

}  // namespace korvel
