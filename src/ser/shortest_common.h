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

// False when an answer lies too close to a boundary for 64 bits of
// fraction to tell; the caller then takes the general path.
inline __attribute__((always_inline)) bool common_shortest(uint64_t bits, PaddedDecimal& out) {
    uint64_t c = (bits & ((uint64_t{1} << 52) - 1)) | uint64_t{1} << 52;
    int64_t q = static_cast<int64_t>(bits >> 52) - 1075;
    int64_t k = log10_pow2(q);
    // g * 2**(f - 127) is 10**-(k + 1), f = floor(log2(10**-(k + 1))); the
    // shift, 0 to 3, puts X's binary point at bit 67 of the top 128 bits of
    // the product (scripts/check_float_formulas.py).
    const uint64_t* g = pow10_table.g[k + 1 - pow10_k_min];
    int shift = static_cast<int>(q + log2_pow10(-k - 1) + 4);
    uint64_t cs = c << shift;
    u128 low = static_cast<u128>(g[1]) * cs;
    u128 high = static_cast<u128>(g[0]) * cs + static_cast<uint64_t>(low >> 64);
    // g is at most 1 too large and the low half's truncation loses less
    // than 1: f is X's fraction times 2**64 to within 2.
    uint64_t t = static_cast<uint64_t>(high >> 67);
    uint64_t f = static_cast<uint64_t>(high >> 3);
    // W times 2**64 is g's high half times 2**(shift - 4); this is up to 9
    // below it.
    uint64_t w = (g[0] >> 4) << shift;
    // The nearer of t and t + 1 is the only integer that can be inside;
    // ~f is 1 - X's fraction less one unit.
    uint64_t up = f >> 63;
    uint64_t distance = f ^ (0 - up);
    // 10 X + 1/2 (and a margin) in units of 2**-60, to within 12: round(10
    // X) is 10 t + (z >> 60) unless z's fraction is below 2 margins.
    constexpr uint64_t margin = 16;
    uint64_t z = (f >> 4) * 10 + ((uint64_t{1} << 59) + margin);
    // Too close to call: the distance against W (and an end included or
    // not, which only equality would decide), or 10 X against a midpoint
    // (where ties go to even).
    if (__builtin_expect((distance - w + margin < 2 * margin) | (z << 4 < (2 * margin) << 4), 0)) return false;
    uint64_t inside = distance < w;
    // Digits 10 * top + last: the multiple of 10, or round(10 X) (its last
    // digit 1 to 9: 0 and 10 would be inside). Selected by masks: which
    // one depends on the data.
    uint64_t top = t + (inside & up);
    uint64_t last = (z >> 60) & (inside - 1);
    // top has 15 or 16 digits (X lies in [2**52 / 10, 2**53)); padded to
    // 17 digits, the decimal is 10 * top + last or 100 * top + 10 * last.
    bool sixteen = top >= powers_of_ten[15];
    uint64_t wide = top * 10 + last;
    out.first16 = sixteen ? top : wide;
    out.last = static_cast<uint32_t>(sixteen ? last : 0);
    out.exponent = static_cast<int>(k + 15 + sixteen);
    return true;
}

}  // namespace korvel::shortest
