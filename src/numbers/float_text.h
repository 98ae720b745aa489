// The text of a finite double: its shortest round-trip digits, always with
// a decimal point or an exponent. Free of Python so that the C++ tests can
// check it alone.
#pragma once

#include "../byte_order.h"
#include "decimal_form.h"
#include "float_digits.h"
#include "shortest_common.h"
#include "shortest_decimal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvel {

// Room format_float may write into; the text itself is at most 24 bytes.
inline constexpr size_t float_text_room = 32;

// Writes "e+x", "e-xx" or "e-xxx" at `p` (8 bytes) and returns its end.
inline char* put_exponent(char* p, int e) {
    unsigned m = static_cast<unsigned>(e < 0 ? -e : e);
    unsigned hundreds = m / 100, tens = m / 10 % 10, ones = m % 10;
    // Three digits, the leading zeros shifted out (a one-digit exponent
    // keeps its digit).
    unsigned leading = (m < 100) + (m < 10);
    uint64_t digits = (0x303030 | hundreds | tens << 8 | ones << 16) >> (8 * leading);
    uint64_t word = 'e' | static_cast<uint64_t>(e < 0 ? '-' : '+') << 8 | digits << 16;
    store_le64(p, word);
    return p + 5 - leading;
}

// Writes the text of finite `x` at `text` and returns its length.
inline __attribute__((always_inline)) size_t format_float(double x, char* text) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // The sign, overwritten by the first digit when x is positive (negative
    // zero included).
    *text = '-';
    char* p = text + (bits >> 63);
    bits &= ~(uint64_t{1} << 63);
    PaddedDecimal decimal;
    if (__builtin_expect(!shortest::is_common(bits) || !shortest::common_shortest(bits, decimal), 0)) {
        if (bits == 0) {
            std::memcpy(p, "0.0", 3);
            return static_cast<size_t>(p + 3 - text);
        }
        decimal = shortest::general(bits);
    }
    // The power of ten of the first digit.
    ptrdiff_t e = decimal.exponent;
    FloatDigits digits(decimal);
    ptrdiff_t last = digits.last_significant();
    ptrdiff_t n = last + 1;
    if (__builtin_expect(static_cast<size_t>(e) < static_cast<size_t>(last), 1)) {
        // A point among the digits.
        digits.put_with_point(p, e + 1);
        p += n + 1;
    } else if (e < -5 || e > 15) {
        // d[.ddd]e+-x: the point after one digit, kept when more follow.
        digits.put_with_point(p, 1);
        p = put_exponent(p + n + (n > 1), static_cast<int>(e));
    } else if (e >= 0) {
        // An integer: its digits and the zeros after them, ".0".
        digits.put(p);
        p += e + 1;
        std::memcpy(p, ".0", 2);
        p += 2;
    } else {
        // 0.0000ddd with up to four zeros after the point.
        std::memcpy(p, "0.000000", 8);
        p += 1 - e;
        digits.put(p);
        p += n;
    }
    return static_cast<size_t>(p - text);
}

}  // namespace korvel
