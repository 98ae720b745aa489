// The text of a finite double: its shortest round-trip digits, always with
// a decimal point or an exponent. Free of Python so that the C++ tests can
// check it alone.
#pragma once

#include "digits.h"
#include "shortest_decimal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvel {

// The up to 17 digits of a float's significand, left-aligned in a 128-bit
// word (first digit in the lowest byte) after the first one when there are
// 17.
class FloatDigits {
public:
    FloatDigits(uint64_t significand, unsigned count) : count_(count) {
        if (count == 17) {
            uint64_t first = significand / 10000000000000000ULL;
            first_ = static_cast<char>('0' + first);
            rest_ = sixteen(significand - first * 10000000000000000ULL);
        } else {
            rest_ = sixteen(significand) >> (8 * (16 - count));
        }
    }

    // Stores the digits from index `from` (< 16) on at `p`, and up to 16
    // bytes more after them.
    void put(char* p, unsigned from) const {
        unsigned u128_from = from;
        if (count_ == 17) {
            if (from == 0) {
                *p++ = first_;
            } else {
                u128_from = from - 1;
            }
        }
        unsigned __int128 bytes = rest_ >> (8 * u128_from);
        std::memcpy(p, &bytes, 16);
    }

private:
    // The 16 digits of `value` < 10**16, leading zeros included.
    static unsigned __int128 sixteen(uint64_t value) {
        uint64_t high = value / 100000000;
        return eight_digits(static_cast<uint32_t>(high)) |
               static_cast<unsigned __int128>(eight_digits(static_cast<uint32_t>(value - high * 100000000))) << 64;
    }

    unsigned __int128 rest_;
    unsigned count_;
    char first_ = 0;
};

// Room format_float may write into; the text itself is at most 24 bytes.
inline constexpr size_t float_text_room = 40;

// Writes the text of finite `x` at `text` and returns its length.
inline size_t format_float(double x, char* text) {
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
    Decimal decimal = shortest_decimal(magnitude);
    unsigned n = decimal_length(decimal.significand);
    // The power of ten of the first digit.
    int e = decimal.exponent + static_cast<int>(n) - 1;
    // The digits live in registers and are stored with 16-byte stores that
    // may overlap, never read back: a load of freshly stored bytes that
    // spans several stores stalls the processor.
    FloatDigits digits(decimal.significand, n);
    if (e < -5 || e > 15) {
        // d[.ddd]e+-x
        digits.put(p, 0);
        if (n > 1) {
            digits.put(p + 2, 1);
            p[1] = '.';
            p += n + 1;
        } else {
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
    } else if (e >= static_cast<int>(n) - 1) {
        // An integer: its digits, up to 15 zeros, ".0".
        digits.put(p, 0);
        std::memcpy(p + n, "000000000000000", 15);
        p += e + 1;
        std::memcpy(p, ".0", 2);
        p += 2;
    } else if (e >= 0) {
        digits.put(p, 0);
        digits.put(p + e + 2, static_cast<unsigned>(e) + 1);
        p[e + 1] = '.';
        p += n + 1;
    } else {
        // 0.0000ddd with up to four zeros after the point.
        std::memcpy(p, "0.0000", 6);
        p += 1 - e;
        digits.put(p, 0);
        p += n;
    }
    return static_cast<size_t>(p - text);
}

}  // namespace korvel
