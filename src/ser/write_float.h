// Floats in their shortest round-trip form, always with a decimal point or
// an exponent.
#pragma once

#include "../error.h"
#include "../numbers/float_text.h"

#include <cmath>

namespace korvel {

// Room a float takes: its text and a trailing byte.
inline constexpr size_t float_room = float_text_room + 1;

// The text of `x` and a ',' at `p`, which has float_room bytes; returns
// the end, or NULL (nothing written) when `x` is not finite.
[[nodiscard]] KORVEL_NOINLINE char* put_float(char* p, double x);

KORVEL_COLD inline ErrorCarrier non_finite_error() {
    return ErrorCarrier::lazy(PyExc_ValueError, "non-finite floating point number");
}

}  // namespace korvel
