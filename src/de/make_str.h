// Creates the str for a string token's content. The result is the object
// PyUnicode_FromStringAndSize would make (the same kind, the interpreter's
// shared empty and one-character strings where it uses them), built
// directly: content that is not well-formed UTF-8 goes to the interpreter,
// which raises its own UnicodeDecodeError.
#pragma once

#include "../simd/target.h"

#include "../python.h"
#include "../utf8_decode.h"
#include "non_ascii_run.h"
#include "utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(KORVEL_SSE2)
#include <emmintrin.h>
#endif

namespace korvel {

namespace make_str {

inline bool is_ascii(const unsigned char* p, size_t length) {
    size_t i = 0;
#if defined(KORVEL_SSE2)
    __m128i any = _mm_setzero_si128();
    for (; length - i >= 16; i += 16) {
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    }
    if (_mm_movemask_epi8(any) != 0) return false;
#endif
    // Only the high bits count: words in either byte order.
    uint64_t bits = 0;
    for (; length - i >= 8; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        bits |= word;
    }
    for (; i < length; i++) bits |= p[i];
    return (bits & 0x8080808080808080ULL) == 0;
}

// Counts the characters of well-formed UTF-8 and finds the widest storage
// they need (1, 2 or 4 bytes each); false if the bytes are ill-formed.
inline bool measure(const unsigned char* p, size_t length, size_t& count, int& kind) {
    count = 0;
    unsigned char widest = 0;
    size_t i = 0;
    while (i < length) {
        unsigned char first = p[i];
        count++;
        if (first < 0x80) {
            i++;
            continue;
        }
        unsigned bad_length;
        unsigned width = utf8_sequence_width(p + i, length - i, bad_length);
        if (width == 0) return false;
        if (first > widest) widest = first;
        i += width;
    }
    // C2 and C3 lead U+0080 to U+00FF; up to EF, the Basic Multilingual Plane.
    kind = widest <= 0xC3 ? PyUnicode_1BYTE_KIND : widest <= 0xEF ? PyUnicode_2BYTE_KIND : PyUnicode_4BYTE_KIND;
    return true;
}

// Content with characters beyond the Basic Multilingual Plane: measured
// first, then decoded into four-byte storage.
KORVEL_NOINLINE inline PyObject* from_measured(const char* data, size_t length) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    size_t count;
    int kind;
    if (!measure(p, length, count, kind)) {
        return PyUnicode_FromStringAndSize(data, static_cast<Py_ssize_t>(length));
    }
    Py_UCS4 maxchar = kind == PyUnicode_1BYTE_KIND ? 0xFF : kind == PyUnicode_2BYTE_KIND ? 0xFFFF : 0x10FFFF;
    PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(count), maxchar);
    if (text == nullptr) return nullptr;
    if (kind == PyUnicode_1BYTE_KIND) {
        decode_utf8(p, length, PyUnicode_1BYTE_DATA(text), count);
    } else if (kind == PyUnicode_2BYTE_KIND) {
        decode_utf8(p, length, PyUnicode_2BYTE_DATA(text), count);
    } else {
        decode_utf8(p, length, PyUnicode_4BYTE_DATA(text), count);
    }
    return text;
}

// Decodes into two-byte units in one pass, checking as it goes, then copies
// them into the narrowest storage. Content that leaves the Basic
// Multilingual Plane, or is ill-formed, takes the slower ways.
KORVEL_NOINLINE inline PyObject* from_non_ascii(const char* data, size_t length) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    uint16_t local[256];
    uint16_t* units = local;
    if (length > sizeof local / sizeof local[0]) {
        units = static_cast<uint16_t*>(PyMem_Malloc(length * sizeof(uint16_t)));
        if (units == nullptr) return PyErr_NoMemory();
    }
    size_t count = 0;
    unsigned bits = 0;  // the code points ORed
    size_t i = 0;
    bool plane_zero = true;
    while (i < length) {
#if defined(KORVEL_SSE2)
        // A run of ASCII, 16 bytes at a time: all 16 widened and stored
        // (units has room: count <= i), the ASCII ones among the first kept.
        const unsigned char* from = p + i;
        uint16_t* to = units + count;
        widen_ascii_run(from, to, length - i);
        i = static_cast<size_t>(from - p);
        count = static_cast<size_t>(to - units);
        if (i == length) break;
#endif
        // Then the characters up to the next ASCII byte (or, near the end,
        // one character) one at a time.
        if (!decode_non_ascii_run(p, length, i, units, count, bits)) {
            plane_zero = false;
            break;
        }
    }
    PyObject* text;
    if (!plane_zero) {
        text = from_measured(data, length);
    } else if (bits <= 0xFF) {
        if (count == 1) {
            // The interpreter shares its one-character Latin-1 strings.
            text = PyUnicode_FromOrdinal(units[0]);
        } else if ((text = PyUnicode_New(static_cast<Py_ssize_t>(count), 0xFF)) != nullptr) {
            Py_UCS1* out = PyUnicode_1BYTE_DATA(text);
            for (size_t k = 0; k < count; k++) out[k] = static_cast<Py_UCS1>(units[k]);
        }
    } else if ((text = PyUnicode_New(static_cast<Py_ssize_t>(count), 0xFFFF)) != nullptr) {
        std::memcpy(PyUnicode_2BYTE_DATA(text), units, count * sizeof(uint16_t));
    }
    if (units != local) PyMem_Free(units);
    return text;
}

}  // namespace make_str

// A new str for `length` bytes known to be ASCII.
KORVEL_INLINE PyObject* str_from_ascii(const char* data, size_t length) {
    // The empty and one-character strings are the interpreter's shared ones.
    if (KORVEL_UNLIKELY(length < 2)) return PyUnicode_FromStringAndSize(data, static_cast<Py_ssize_t>(length));
    PyObject* text = PyUnicode_New(static_cast<Py_ssize_t>(length), 127);
    if (text == nullptr) return nullptr;
    std::memcpy(PyUnicode_1BYTE_DATA(text), data, length);
    return text;
}

// A new str for `length` bytes of content, or NULL with an exception set.
KORVEL_INLINE PyObject* str_from_utf8(const char* data, size_t length) {
    if (KORVEL_LIKELY(make_str::is_ascii(reinterpret_cast<const unsigned char*>(data), length))) {
        return str_from_ascii(data, length);
    }
    return make_str::from_non_ascii(data, length);
}

}  // namespace korvel
