// The shortest digits of the common double: normal and not a power of two,
// so that its rounding interval is symmetric. One product, one candidate;
// what it cannot decide it leaves to shortest_decimal.h.
//
// x = c * 2**q lies in an interval of width 2**q, its ends halfway to its
// neighbours. With 10**k <= 2**q < 10**(k + 1), scaled by 10**-(k + 1),
// x becomes X and the half-width W lies in [0.05, 0.5): the interval holds
// at most one integer (a multiple of 10 in units of 10**k, the shortest
// decimal when there is one), else the nearest multiple of 10**k, round(10
// X), is inside (10 W >= 1/2) and no shorter one is.
#pragma once

#include "pow10_table.h"
#include "shortest_decimal.h"

#include <cstdint>

namespace korvel::shortest {

inline bool is_common(uint64_t bits) {
    return (bits & ((uint64_t{1} << 52) - 1)) != 0 && (bits >> 52) != 0;
}

// The 17 padded digits of 10 * top + last, top of 15 or 16 digits: 10 *
// top + last and 0, or top and last. Which one depends on the data: on
// x86-64 conditional moves, which compilers do not always choose (a
// mispredicted branch costs more than this whole selection); the portable
// build takes the plain code, as other processors do.
inline void pad_top(uint64_t top, uint64_t last, int64_t k, PaddedDecimal& out) {
    uint64_t first16 = top * 10 + last, last17 = 0;
    int64_t exponent = k + 16;  // of the first digit, less one when top has 15 digits
#if defined(__x86_64__) && defined(__GNUC__) && !defined(KORVEL_PORTABLE)
    __asm__("cmp %[limit], %[top]\n\t"
            "cmovae %[top], %[first16]\n\t"
            "cmovae %[last], %[last17]\n\t"
            "sbb $0, %[exponent]"
            : [first16] "+r"(first16), [last17] "+r"(last17), [exponent] "+r"(exponent)
            : [top] "r"(top), [last] "r"(last), [limit] "r"(powers_of_ten[15])
            : "cc");
#else
    bool sixteen = top >= powers_of_ten[15];
    first16 = sixteen ? top : first16;
    last17 = sixteen ? last : 0;
    exponent -= !sixteen;
#endif
    out = {first16, last17, exponent};
}

// False when an answer lies too close to a boundary for 64 bits of
// fraction to tell; the caller then takes the general path.
inline __attribute__((always_inline)) bool common_shortest(uint64_t bits, PaddedDecimal& out) {
    uint64_t c = (bits & ((uint64_t{1} << 52) - 1)) | uint64_t{1} << 52;
    // g * 2**(f - 127) is 10**-(k + 1), f = floor(log2(10**-(k + 1))); the
    // shift, 0 to 3, puts X's binary point at bit 67 of the top 128 bits of
    // the product (scripts/check_float_formulas.py checks the formulas the
    // table is built with).
    uint64_t scale = pow10_table.common[bits >> 52];
    int64_t index = static_cast<int64_t>(scale >> 2);
    int64_t k = index + pow10_k_min - 1;
    Power128 g = {pow10_table.high[index], pow10_table.low[index]};
    int shift = static_cast<int>(scale & 3);
    uint64_t cs = c << shift;
    u128 low = static_cast<u128>(g.low) * cs;
    u128 high = static_cast<u128>(g.high) * cs + static_cast<uint64_t>(low >> 64);
    uint64_t high_word = static_cast<uint64_t>(high >> 64), low_word = static_cast<uint64_t>(high);
    // g is at most 1 too large and the low half's truncation loses less
    // than 1: f is X's fraction times 2**64 to within 2.
    uint64_t t = high_word >> 3;
    uint64_t f = high_word << 61 | low_word >> 3;
    // W times 2**64 is g's high half times 2**(shift - 4); this is up to 9
    // below it.
    uint64_t w = (g.high >> 4) << shift;
    // The nearer of t and t + 1 is the only integer that can be inside:
    // f as a signed number is X's distance to it (~f for 1 - f is one
    // unit short). Negative d: inside.
    uint64_t up = f >> 63;
    uint64_t distance = f ^ static_cast<uint64_t>(static_cast<int64_t>(f) >> 63);
    uint64_t d = distance - w;
    // 10 X + 1/2 (and a margin) in units of 2**-60, to within 12: round(10
    // X) is 10 t + (z >> 60) unless z's fraction is below 2 margins.
    // Rotated, the digit sits in the low 4 bits and the fraction above.
    constexpr uint64_t margin = 16;
    uint64_t z = (f >> 3) * 5 + ((uint64_t{1} << 59) + margin);
    uint64_t rotated = z << 4 | z >> 60;
    // Too close to call: the distance against W (and an end included or
    // not, which only equality would decide), or 10 X against a midpoint
    // (where ties go to even).
    if (__builtin_expect((d + margin < 2 * margin) | (rotated < (2 * margin) << 4), 0)) return false;
    uint64_t inside = d >> 63;
    // Digits 10 * top + last: the multiple of 10, or round(10 X) (its last
    // digit 1 to 9: 0 and 10 would be inside). Selected by masks: which
    // one depends on the data. top has 15 or 16 digits (X lies in [2**52 /
    // 10, 2**53)).
    uint64_t top = t + (inside & up);
    uint64_t last = rotated & 15 & (inside - 1);
    pad_top(top, last, k, out);
    return true;
}

}  // namespace korvel::shortest
