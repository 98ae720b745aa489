// Integers, exact at any size: 64-bit values are formatted here, larger ones
// through int's own decimal conversion.
#pragma once

#include "digits.h"
#include "encoder_state.h"

#include <cstdint>

namespace korvel {

// A sign (when `negative`) and the digits of `magnitude`, then `trail`.
[[nodiscard]] KORVEL_INLINE bool write_signed_u64(EncoderState& state, bool negative, uint64_t magnitude, char trail) {
    // A sign, 20 digits, the trail, and what put_u64 may overwrite.
    char* p = state.room(30);
    if (KORVEL_UNLIKELY(p == nullptr)) return false;
    *p = '-';
    p = put_u64(p + negative, magnitude);
    *p++ = trail;
    state.output.commit(p);
    return true;
}

[[nodiscard]] KORVEL_INLINE bool write_u64_decimal(EncoderState& state, uint64_t value, char trail) {
    return write_signed_u64(state, false, value, trail);
}

[[nodiscard]] KORVEL_INLINE bool write_i64_decimal(EncoderState& state, int64_t value, char trail) {
    // The magnitude taken unsigned, so that -2**63 needs no special case.
    uint64_t magnitude = static_cast<uint64_t>(value);
    return write_signed_u64(state, value < 0, value < 0 ? 0 - magnitude : magnitude, trail);
}

// Integers outside both 64-bit ranges.
[[nodiscard]] bool write_big_int(EncoderState& state, PyObject* value, char trail);

// An int or subclass, read from its stored digits, followed by `trail`.
[[nodiscard]] KORVEL_INLINE bool write_int(EncoderState& state, PyObject* value, char trail) {
    PyLongObject* number = reinterpret_cast<PyLongObject*>(value);
    if (KORVEL_LIKELY(PyUnstable_Long_IsCompact(number))) {
        return write_i64_decimal(state, PyUnstable_Long_CompactValue(number), trail);
    }
    // No exception is raised for values that fit; those that do not fit
    // signal it through `overflow`.
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (overflow == 0) return write_i64_decimal(state, v, trail);
    if (overflow > 0) {
        unsigned long long u = PyLong_AsUnsignedLongLong(value);
        if (u != static_cast<unsigned long long>(-1) || !PyErr_Occurred()) return write_u64_decimal(state, u, trail);
        PyErr_Clear();  // beyond 2**64 - 1: not an error, just the long path
    }
    return write_big_int(state, value, trail);
}

}  // namespace korvel
