// The powers of ten the shortest-digits writer scales by, for every
// decimal exponent k a double can need: 10**-k on the general path,
// 10**-(k + 1) on the common one (scripts/check_float_formulas.py finds
// the range). g(k) = ceil(10**-k * 2**(127 - floor(log2(10**-k)))).
// 10**-k and 5**-k differ by a power of two, so g(k) is the shared table's
// entry for 5**-k rounded up instead of down.
#pragma once

#include <cstdint>

#include "decimal_form.h"
#include "powers_of_five.h"

namespace korvel {

inline constexpr int pow10_k_min = -324;
inline constexpr int pow10_k_max = 293;
// g is exactly 10**-k * 2**(127 - f) for these k (5**0 to 5**55 fit in
// 128 bits).
inline constexpr int pow10_exact_min = -55;
inline constexpr int pow10_exact_max = 0;

// The halves of g(k), k from pow10_k_min, in two arrays: one index reaches
// both. And for the common path, by a normal double's biased exponent (q
// + 1075): the index of 10**-(k + 1), k = floor(log10(2**q)), times 4,
// plus the shift q + floor(log2(10**-(k + 1))) + 4 (0 to 3), so that one
// load replaces two dependent multiplications.
struct Pow10Table {
    uint64_t high[pow10_k_max - pow10_k_min + 1];
    uint64_t low[pow10_k_max - pow10_k_min + 1];
    uint16_t common[2047];
};

constexpr Pow10Table make_pow10_table() {
    Pow10Table table{};
    for (int k = pow10_k_min; k <= pow10_k_max; k++) {
        const PowerOfFive& power = power_of_five(-k);
        if (power.exact != (k >= pow10_exact_min && k <= pow10_exact_max)) throw "exact range out of step";
        uint64_t up = power.exact ? 0 : 1;
        uint64_t low = power.low + up;
        uint64_t high = power.high + (low < up ? 1 : 0);
        if (high == 0) throw "rounding up left 128 bits";
        table.high[k - pow10_k_min] = high;
        table.low[k - pow10_k_min] = low;
    }
    for (int biased = 1; biased < 2047; biased++) {
        int q = biased - 1075;
        int k = shortest::log10_pow2(q);
        int shift = q + shortest::log2_pow10(-k - 1) + 4;
        if (shift < 0 || shift > 3) throw "shift out of range";
        table.common[biased] = static_cast<uint16_t>((k + 1 - pow10_k_min) << 2 | shift);
    }
    return table;
}

inline constexpr Pow10Table pow10_table = make_pow10_table();

struct Power128 {
    uint64_t high;
    uint64_t low;
};

inline Power128 pow10_entry(int64_t k) {
    return {pow10_table.high[k - pow10_k_min], pow10_table.low[k - pow10_k_min]};
}

}  // namespace korvel
