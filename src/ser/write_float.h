// Floats in their shortest round-trip form, always with a decimal point or
// an exponent.
#pragma once

#include "encoder_state.h"

#include <cstddef>

namespace korvel {

// A finite nonzero double as d1.d2...dn times 10**exponent, without leading
// or trailing zeros.
struct DecimalForm {
    char digits[17];
    int count;
    int exponent;
};

// The shortest digits that read back as `x` (nearest to `x` among them,
// ties to even): the digits repr() shows. `x` is finite, nonzero, positive.
DecimalForm shortest_decimal(double x);

// The text of a finite double; returns its length (at most 24).
size_t format_float(double x, char* text);

// A float or subclass, read from its stored double, and a ','.
[[nodiscard]] bool write_float(EncoderState& state, PyObject* value);

}  // namespace korvel
