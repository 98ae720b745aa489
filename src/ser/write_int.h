// Integers, exact at any size: 64-bit values are formatted here, larger ones
// through int's own decimal conversion.
#pragma once

#include "encoder_state.h"

#include <cstdint>

namespace korvel {

// The decimal digits of `value`, written backwards so that they end at
// `end`; returns where they start. Room for 20 digits is needed.
inline char* format_u64_backwards(uint64_t value, char* end) {
    static constexpr char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* p = end;
    while (value >= 100) {
        unsigned pair = static_cast<unsigned>(value % 100) * 2;
        value /= 100;
        p -= 2;
        p[0] = pairs[pair];
        p[1] = pairs[pair + 1];
    }
    if (value >= 10) {
        unsigned pair = static_cast<unsigned>(value) * 2;
        p -= 2;
        p[0] = pairs[pair];
        p[1] = pairs[pair + 1];
    } else {
        *--p = static_cast<char>('0' + value);
    }
    return p;
}

// The number of decimal digits of `value` (1 for 0).
KORVEL_INLINE unsigned decimal_length(uint64_t value) {
    static constexpr uint64_t thresholds[20] = {0,
                                                10ULL,
                                                100ULL,
                                                1000ULL,
                                                10000ULL,
                                                100000ULL,
                                                1000000ULL,
                                                10000000ULL,
                                                100000000ULL,
                                                1000000000ULL,
                                                10000000000ULL,
                                                100000000000ULL,
                                                1000000000000ULL,
                                                10000000000000ULL,
                                                100000000000000ULL,
                                                1000000000000000ULL,
                                                10000000000000000ULL,
                                                100000000000000000ULL,
                                                1000000000000000000ULL,
                                                10000000000000000000ULL};
    // The bit length times log10(2) (1233 / 4096 from below) is the digit
    // count or one less.
    unsigned guess = static_cast<unsigned>(64 - __builtin_clzll(value | 1)) * 1233 >> 12;
    return guess + (value >= thresholds[guess]);
}

// Writes the digits of `value` at `p`; returns their end.
KORVEL_INLINE char* put_u64(char* p, uint64_t value) {
    char* end = p + decimal_length(value);
    format_u64_backwards(value, end);
    return end;
}

// A sign (when `negative`) and the digits of `magnitude`, then `trail`.
[[nodiscard]] KORVEL_INLINE bool write_signed_u64(EncoderState& state, bool negative, uint64_t magnitude, char trail) {
    char* p = state.room(22);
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
