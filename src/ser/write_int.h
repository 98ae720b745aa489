// Integers, exact at any size: 64-bit values are formatted here, larger ones
// through int's own decimal conversion.
#pragma once

#include "../numbers/digits.h"
#include "encoder_state.h"

#include <cstdint>

namespace korvel {

// A sign (when `negative`) and the digits of `magnitude`, then `trail`.
[[nodiscard]] KORVEL_INLINE bool write_signed_u64(WriterState& state, bool negative, uint64_t magnitude, char trail) {
    // A sign, 20 digits, the trail, and what put_u64 may overwrite.
    char* p = state.room(30);
    if (KORVEL_UNLIKELY(p == nullptr)) return false;
    p = put_signed_u64(p, negative, magnitude);
    *p++ = trail;
    state.output.commit(p);
    return true;
}

[[nodiscard]] KORVEL_INLINE bool write_u64_decimal(WriterState& state, uint64_t value, char trail) {
    return write_signed_u64(state, false, value, trail);
}

[[nodiscard]] KORVEL_INLINE bool write_i64_decimal(WriterState& state, int64_t value, char trail) {
    return write_signed_u64(state, value < 0, magnitude_of(value), trail);
}

// Integers outside both 64-bit ranges. int's own conversion may run Python
// code (CPython converts very large ones in Python).
[[nodiscard]] bool write_big_int(WriterState& state, PyObject* value, char trail);

enum class IntWrite : uint8_t { Written, Failed, Beyond64Bits };

// write_int_within_64_bits for an int that is not compact.
[[nodiscard]] IntWrite write_wide_int_within_64_bits(WriterState& state, PyObject* value, char trail);

// An int or subclass within 64 bits (either sign), read from its stored
// digits and followed by `trail`; runs no Python code. Beyond64Bits (nothing
// written) for any other.
[[nodiscard]] KORVEL_INLINE IntWrite write_int_within_64_bits(WriterState& state, PyObject* value, char trail) {
    PyLongObject* number = reinterpret_cast<PyLongObject*>(value);
    if (KORVEL_UNLIKELY(!PyUnstable_Long_IsCompact(number))) return write_wide_int_within_64_bits(state, value, trail);
    bool ok = write_i64_decimal(state, PyUnstable_Long_CompactValue(number), trail);
    return ok ? IntWrite::Written : IntWrite::Failed;
}

// An int or subclass at any size, followed by `trail`.
[[nodiscard]] KORVEL_INLINE bool write_int(WriterState& state, PyObject* value, char trail) {
    IntWrite outcome = write_int_within_64_bits(state, value, trail);
    if (KORVEL_LIKELY(outcome != IntWrite::Beyond64Bits)) return outcome == IntWrite::Written;
    return write_big_int(state, value, trail);
}

}  // namespace korvel
