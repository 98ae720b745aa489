// Correctly rounded decimal to double for the common case, quickly: the
// answer for w * 10**q (w up to 19 digits), or "undecided", in which case
// the caller asks the standard library's exact conversion.
//
// The method brackets the value between two integer products that it can
// round exactly: w * 5**q lies between w * F and (w + t) * (F + c), where F
// is 5**q's top 128 bits rounded down, c is 0 when F is exact and 1
// otherwise, and t is 1 when digits beyond w were dropped. Rounding is
// monotone, so when both ends round to the same double, so does the value.
// They differ only within about 2**-70 of a rounding boundary, exact ties
// included, and those cases go to the exact conversion.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <system_error>

#include "powers_of_five.h"

namespace korvel {

namespace decimal {

using u128 = unsigned __int128;

// Rounds (high:middle:low) * 2**exponent, half to even, to the bits of a
// normal double; false when the result is not a normal double. The product
// is at least 2**190 (both factors normalised): its top bit is bit 62 or 63
// of `high`, and the 53 bits from there are the mantissa.
// Without branches: which way a value rounds depends on the data.
inline bool round_product(uint64_t high, uint64_t middle, uint64_t low, int exponent, uint64_t& bits) {
    int top = 62 + static_cast<int>(high >> 63);
    int cut = top - 52;
    uint64_t mantissa = high >> cut;
    uint64_t rest = high & ((uint64_t{1} << cut) - 1);
    uint64_t half = uint64_t{1} << (cut - 1);
    uint64_t up = static_cast<uint64_t>(rest > half) |
                  (static_cast<uint64_t>(rest == half) & (static_cast<uint64_t>((middle | low) != 0) | (mantissa & 1)));
    mantissa += up;
    // Rounding up to 2**53 carries into the exponent.
    uint64_t carry = mantissa >> 53;
    mantissa >>= carry;
    top += static_cast<int>(carry);
    // The value is mantissa * 2**(top + 128 + exponent - 52).
    // 64 bits wide: a spilled 32-bit value that is read back as part of a
    // 64-bit word stalls the load.
    int64_t biased = int64_t{top} + 128 + exponent + 1023;
    if (biased < 1 || biased > 2046) return false;
    bits = (uint64_t(biased) << 52) | (mantissa & ((uint64_t{1} << 52) - 1));
    return true;
}

// w * (high:low) as three 64-bit words.
inline void multiply(uint64_t w, uint64_t high, uint64_t low, uint64_t& top, uint64_t& middle, uint64_t& bottom) {
    u128 low_product = u128(w) * low;
    u128 high_product = u128(w) * high;
    bottom = static_cast<uint64_t>(low_product);
    u128 sum = (low_product >> 64) + static_cast<uint64_t>(high_product);
    middle = static_cast<uint64_t>(sum);
    top = static_cast<uint64_t>(high_product >> 64) + static_cast<uint64_t>(sum >> 64);
}

// The exact rounding of both ends of the bracket, for what the top word
// alone leaves undecided (and for truncated digits). Out of line: the
// common path keeps nothing alive for it.
__attribute__((noinline)) inline bool bracketed(uint64_t w, int64_t q, bool truncated, bool negative,
                                                double& result) {
    const PowerOfFive& power = power_of_five(static_cast<int>(q));
    int shift = __builtin_clzll(w);
    uint64_t low_w = w << shift;
    int exponent = static_cast<int>(q) + power.scale - shift;
    // Low end: w * F.
    uint64_t top, middle, bottom;
    multiply(low_w, power.high, power.low, top, middle, bottom);
    uint64_t low_bits;
    if (!round_product(top, middle, bottom, exponent, low_bits)) return false;
    // High end: (w + t) * (F + c).
    uint64_t high_w = low_w;
    if (truncated && __builtin_add_overflow(low_w, uint64_t{1} << shift, &high_w)) return false;
    uint64_t f_low = power.low, f_high = power.high;
    if (!power.exact && ++f_low == 0 && ++f_high == 0) return false;  // F + 1 reached 2**128
    multiply(high_w, f_high, f_low, top, middle, bottom);
    uint64_t high_bits;
    if (!round_product(top, middle, bottom, exponent, high_bits)) return false;
    if (low_bits != high_bits) return false;
    uint64_t bits = low_bits | (negative ? uint64_t{1} << 63 : 0);
    std::memcpy(&result, &bits, sizeof result);
    return true;
}

}  // namespace decimal

// The double nearest to w * 10**q (negated when `negative`), where
// `truncated` says that nonzero digits after w's were dropped. False when
// undecided: near a tie, or outside the normal range.
inline bool decimal_to_double(uint64_t w, int64_t q, bool truncated, bool negative, double& result) {
    using namespace decimal;
    if (w == 0) {
        result = negative ? -0.0 : 0.0;
        return true;
    }
    // Past 308 every value overflows; below the table the exact conversion
    // tells zeros and subnormals.
    if (static_cast<uint64_t>(q - smallest_power_of_five) > static_cast<uint64_t>(308 - smallest_power_of_five)) {
        return false;
    }
    const PowerOfFive& power = power_of_five(q);
    // Normalised: w's top bit at bit 63, F's at bit 127.
    int shift = __builtin_clzll(w);
    uint64_t low_w = w << shift;
    int exponent = static_cast<int>(q) + power.scale - shift;
    if (__builtin_expect(!truncated, 1)) {
        // w * F's top word is w * high's or one more (w * low and, when F
        // is inexact, the w more of the high end add less than 2**128), so
        // unless the bits below the mantissa are near half, every value in
        // between rounds alike. Exact ties stay undecided here.
        uint64_t top = static_cast<uint64_t>((u128(low_w) * power.high) >> 64);
        // Its top bit is bit 62 or 63: moved to bit 63, the mantissa is the
        // top 53 bits and the 11 below decide the rounding.
        uint64_t high_bit = top >> 63;
        uint64_t normal = top << (high_bit ^ 1);
        uint64_t rest = normal & 0x7FF;
        // Not within 2 of half (one test: the data decides which side of
        // half it falls).
        if (rest - 0x3FE > 2) {
            uint64_t mantissa = (normal >> 11) + static_cast<uint64_t>(rest > 0x400);
            // The field below the mantissa's implicit bit: rounding up to
            // 2**53 carries into it. Below 2045 it cannot overflow then.
            int64_t field = int64_t{62 + 128 + 1023 - 1} + static_cast<int64_t>(high_bit) + exponent;
            if (static_cast<uint64_t>(field) > 2044) return false;
            uint64_t bits = (static_cast<uint64_t>(field) << 52) + mantissa;
            bits |= uint64_t{negative} << 63;
            result = std::bit_cast<double>(bits);
            return true;
        }
    }
    return decimal::bracketed(w, q, truncated, negative, result);
}

// The standard library's correctly rounded conversion (Eisel-Lemire with an
// arbitrary-precision fallback), for what the quick one leaves undecided.
// A value out of its range is at least about 1.8e308 or below about
// 2.5e-324: an overflow when its first significant digit stands at a
// positive power of ten, else a zero. Fails only when the value is not
// finite.
inline bool library_double(const unsigned char* token, const unsigned char* end, int64_t leading_power,
                           double& value) {
    auto result = std::from_chars(reinterpret_cast<const char*>(token), reinterpret_cast<const char*>(end), value);
    if (result.ec == std::errc::result_out_of_range) {
        if (leading_power > 0) return false;
        value = *token == '-' ? -0.0 : 0.0;
        return true;
    }
    return result.ec == std::errc() && std::isfinite(value);
}

}  // namespace korvel
