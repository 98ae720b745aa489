// Integers, exact at any size: 64-bit values are formatted here, larger ones
// through int's own decimal conversion.
#pragma once

#include "../numbers/digits.h"
#include "encoder_state.h"

#include <cstdint>

namespace korvel {

// Room an integer within 64 bits takes: a sign, 20 digits, a trailing
// byte, and the 8 bytes put_u64 may overwrite.
inline constexpr size_t int_room = 30;

// A compact int (one digit word: below 2**30 in size, most ints) and
// `trail` at `p`, which has int_room bytes; returns the end.
KORVEL_INLINE char* put_compact_int(char* p, PyObject* value, char trail) {
    int64_t v = PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(value));
    p = put_signed_u64(p, v < 0, magnitude_of(v));
    *p = trail;
    return p + 1;
}

KORVEL_INLINE bool is_compact_int(PyObject* value) {
    return PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(value));
}

// Any other int or subclass within 64 bits (either sign), read from its
// stored digits, and `trail` at `p`, which has int_room bytes; returns the
// end, or NULL (nothing written) when it is beyond 64 bits. Runs no Python
// code.
KORVEL_NOINLINE char* put_wide_int(char* p, PyObject* value, char trail);

// Integers beyond 64 bits, and `trail`, at the buffer's end. int's own
// conversion may run Python code (CPython converts very large ones in
// Python): `value` must be held.
[[nodiscard]] KORVEL_COLD bool write_big_int(EncoderState& state, PyObject* value, char trail);

}  // namespace korvel
