// The str that dumps returns: exactly the object PyUnicode_FromStringAndSize
// makes from the output (the same kind, the interpreter's shared strings
// where it uses them), built directly from UTF-8 that the writers made and
// so need not check.
#pragma once

#include "../simd/target.h"

#include "../utf8_decode.h"
#include "output_buffer.h"

#include <cstring>

#if defined(KORVEL_SSE2)
#include <emmintrin.h>
#endif

namespace korvel {

namespace output_text {

// The largest of `n` bytes.
inline unsigned char largest_byte(const unsigned char* p, size_t n) {
#if defined(KORVEL_SSE2)
    if (n >= 16) {
        __m128i maximum = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
        for (size_t i = 0; n - i >= 16; i += 16) {
            maximum = _mm_max_epu8(maximum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        }
        maximum = _mm_max_epu8(maximum, _mm_srli_si128(maximum, 8));
        maximum = _mm_max_epu8(maximum, _mm_srli_si128(maximum, 4));
        maximum = _mm_max_epu8(maximum, _mm_srli_si128(maximum, 2));
        maximum = _mm_max_epu8(maximum, _mm_srli_si128(maximum, 1));
        return static_cast<unsigned char>(_mm_cvtsi128_si32(maximum));
    }
#endif
    unsigned char largest = 0;
    for (size_t i = 0; i < n; i++) largest = p[i] > largest ? p[i] : largest;
    return largest;
}

// The str of ASCII text: the interpreter's shared empty and one-character
// strings where it uses them.
inline PyObject* from_ascii(const char* data, size_t length) {
    Py_ssize_t size = static_cast<Py_ssize_t>(length);
    if (length < 2) return PyUnicode_FromStringAndSize(data, size);
    PyObject* text = PyUnicode_New(size, 0x7F);
    if (text != nullptr) std::memcpy(PyUnicode_1BYTE_DATA(text), data, length);
    return text;
}

// `largest`: the largest byte; `continuations`: how many bytes continue a
// character (the character count leaves them out).
KORVEL_NOINLINE inline PyObject* from_non_ascii(const char* data, size_t length, unsigned char largest,
                                                size_t continuations) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    Py_ssize_t count = static_cast<Py_ssize_t>(length - continuations);
    // Lead bytes C2 and C3 start U+0080 to U+00FF; up to EF, the rest of
    // the Basic Multilingual Plane; F0 and up, the planes beyond.
    Py_UCS4 maxchar = largest < 0x80 ? 0x7F : largest <= 0xC3 ? 0xFF : largest <= 0xEF ? 0xFFFF : 0x10FFFF;
    PyObject* text = PyUnicode_New(count, maxchar);
    if (text == nullptr) return nullptr;
    if (maxchar <= 0xFF) {
        decode_utf8(p, length, PyUnicode_1BYTE_DATA(text), static_cast<size_t>(count));
    } else if (maxchar == 0xFFFF) {
        decode_utf8(p, length, PyUnicode_2BYTE_DATA(text), static_cast<size_t>(count));
    } else {
        decode_utf8(p, length, PyUnicode_4BYTE_DATA(text), static_cast<size_t>(count));
    }
    return text;
}

}  // namespace output_text

// The str of a finished output.
inline PyObject* output_to_str(const OutputBuffer& output) {
    const char* data = output.data();
    size_t length = output.size();
    Py_ssize_t size = static_cast<Py_ssize_t>(length);
    // The interpreter's shared empty and one-character strings; bytes the
    // writers did not make may not be UTF-8, and then CPython's own
    // UnicodeDecodeError is the answer.
    if (length < 2 || output.holds_unchecked_bytes()) return PyUnicode_FromStringAndSize(data, size);
    unsigned char widest = output.widest_byte();
    // Copied from cached UTF-8 forms: read once, here.
    if (widest == OutputBuffer::widest_unknown) {
        widest = output_text::largest_byte(reinterpret_cast<const unsigned char*>(data), length);
    }
    if (widest < 0x80) return output_text::from_ascii(data, length);
    return output_text::from_non_ascii(data, length, widest, output.continuations());
}

}  // namespace korvel
