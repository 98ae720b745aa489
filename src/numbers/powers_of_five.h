// The powers of five both float conversions scale by: the decoder's
// decimal-to-double and the encoder's shortest digits.
#pragma once

#include <cstdint>

namespace korvel {

struct PowerOfFive {
    uint64_t high;
    uint64_t low;
    int16_t scale;  // 5**q ~ (high:low) * 2**scale
    bool exact;
};

inline constexpr int smallest_power_of_five = -342;
inline constexpr int largest_power_of_five = 324;

// 5**q's top 128 bits rounded down, for q from smallest to largest.
inline constexpr PowerOfFive powers_of_five[] = {
#include "powers_of_five.inc"
};

static_assert(sizeof powers_of_five / sizeof powers_of_five[0] ==
              largest_power_of_five - smallest_power_of_five + 1);

constexpr const PowerOfFive& power_of_five(int q) { return powers_of_five[q - smallest_power_of_five]; }

}  // namespace korvel
