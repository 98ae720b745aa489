// The powers of ten the shortest-digits writer scales by, for every
// decimal exponent k a double can need: 10**-k on the general path,
// 10**-(k + 1) on the common one (scripts/check_float_formulas.py finds
// the range). g(k) = ceil(10**-k * 2**(127 - floor(log2(10**-k)))).
// 10**-k and 5**-k differ by a power of two, so g(k) is the shared table's
// entry for 5**-k rounded up instead of down.
#pragma once

#include <cstdint>

#include "../powers_of_five.h"

namespace korvel {

inline constexpr int pow10_k_min = -324;
inline constexpr int pow10_k_max = 293;
// g is exactly 10**-k * 2**(127 - f) for these k (5**0 to 5**55 fit in
// 128 bits).
inline constexpr int pow10_exact_min = -55;
inline constexpr int pow10_exact_max = 0;

// The halves of g(k), k from pow10_k_min, in two arrays: one index reaches
// both.
struct Pow10Table {
    uint64_t high[pow10_k_max - pow10_k_min + 1];
    uint64_t low[pow10_k_max - pow10_k_min + 1];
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
