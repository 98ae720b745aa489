// What the shortest-digits paths share: the decimal forms they produce,
// the logarithm formulas that pick the power of ten, and the removal of
// trailing zeros. Free of Python so that the C++ tests can check it alone.
#pragma once

#include "digits.h"

#include <cstdint>

namespace korvel {

// significand * 10**exponent.
struct Decimal {
    uint64_t significand;
    int exponent;
};

// The shortest digits padded with zeros to exactly 17, so that each digit
// has a fixed place in the text: the first 16 as an integer in [10**15,
// 10**16), the 17th alone, and the power of ten of the first digit.
struct PaddedDecimal {
    uint64_t first16;
    uint64_t last;
    int64_t exponent;
};

// Any decimal of at most 17 digits, trailing zeros or not.
inline PaddedDecimal pad(Decimal decimal) {
    unsigned n = decimal_length(decimal.significand);
    uint64_t padded = decimal.significand * powers_of_ten[17 - n];
    return {padded / 10, padded % 10, decimal.exponent + static_cast<int>(n) - 1};
}

namespace shortest {

using u128 = unsigned __int128;

// floor(log10(2**q)), floor(log10(3/4 * 2**q)), floor(log2(10**e)) for
// every exponent a double has (checked by scripts/check_float_formulas.py).
template <typename Int>
constexpr Int log10_pow2(Int q) {
    return (q * 315653) >> 20;
}
constexpr int log10_three_quarters_pow2(int q) { return (q * 315653 - 131237) >> 20; }
template <typename Int>
constexpr Int log2_pow10(Int e) {
    return (e * 1741647) >> 19;
}

// The inverse of odd `a` modulo 2**64: Newton's iteration x * (2 - a * x)
// doubles the number of correct low bits, from 3 (a * a is 1 modulo 8).
constexpr uint64_t inverse_modulo_2_64(uint64_t a) {
    uint64_t x = a;
    for (int i = 0; i < 5; i++) x *= 2 - a * x;
    return x;
}

constexpr uint64_t power_of(uint64_t base, int n) {
    uint64_t result = 1;
    for (int i = 0; i < n; i++) result *= base;
    return result;
}

// Divides `value` by 10**n when 10**n divides it, adding n to `exponent`,
// without a branch. value * (5**-n modulo 2**64) rotated right by n bits
// is value / 10**n when 10**n divides value, and is larger than
// (2**64 - 1) / 10**n otherwise: without the factor 5**n the product is
// large, and without 2**n the rotation brings low one bits to the top.
template <int N>
inline uint64_t divide_if_divisible(uint64_t value, int& exponent) {
    constexpr uint64_t inverse = inverse_modulo_2_64(power_of(5, N));
    constexpr uint64_t limit = UINT64_MAX / power_of(10, N);
    uint64_t product = value * inverse;
    uint64_t quotient = product >> N | product << (64 - N);
    bool divisible = quotient <= limit;
    exponent += divisible ? N : 0;
    return divisible ? quotient : value;
}

// `value` (nonzero, below 10**17) without its trailing decimal zeros,
// their count added to `exponent`.
inline uint64_t remove_trailing_zeros(uint64_t value, int& exponent) {
    value = divide_if_divisible<16>(value, exponent);
    value = divide_if_divisible<8>(value, exponent);
    value = divide_if_divisible<4>(value, exponent);
    value = divide_if_divisible<2>(value, exponent);
    return divide_if_divisible<1>(value, exponent);
}

}  // namespace shortest
}  // namespace korvel
