// Floats in their shortest round-trip form, always with a decimal point or
// an exponent.
#pragma once

#include "encoder_state.h"

namespace korvel {

// A float or subclass, read from its stored double, and a ','.
[[nodiscard]] bool write_float(WriterState& state, PyObject* value);

}  // namespace korvel
