// The str that dumps returns: exactly the object PyUnicode_FromStringAndSize
// makes from the output (the same kind, the interpreter's shared strings
// where it uses them), built directly from UTF-8 that the writers made and
// so need not check.
#pragma once

#include "output_buffer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel {

namespace output_text {

// Decodes well-formed UTF-8 into the `count` code units of type Char at
// `out`, which are wide enough for every character in it.
template <class Char>
inline void decode(const unsigned char* p, size_t length, Char* out, size_t count) {
    const unsigned char* end = p + length;
    Char* out_end = out + count;
    while (p < end) {
#if defined(__SSE2__)
        // 16 bytes are widened and stored whole while there is room for
        // them; the ASCII ones among the first are kept.
        if (end - p >= 16 && out_end - out >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if constexpr (sizeof(Char) == 1) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            } else {
                __m128i zero = _mm_setzero_si128();
                __m128i low = _mm_unpacklo_epi8(v, zero);
                __m128i high = _mm_unpackhi_epi8(v, zero);
                if constexpr (sizeof(Char) == 2) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), high);
                } else {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(low, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(low, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpacklo_epi16(high, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_unpackhi_epi16(high, zero));
                }
            }
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(v));
            unsigned ascii = mask == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(mask));
            p += ascii;
            out += ascii;
            if (ascii == 16) continue;
        }
#endif
        // Then the characters up to the next ASCII byte (or, near the end,
        // one character) one at a time.
        do {
            unsigned first = *p;
            uint32_t code_point;
            if (first < 0x80) {
                code_point = first;
                p += 1;
            } else if (first < 0xE0) {
                code_point = (first & 0x1F) << 6 | (p[1] & 0x3F);
                p += 2;
            } else if (first < 0xF0) {
                code_point = (first & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
                p += 3;
            } else {
                code_point = (first & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
                p += 4;
            }
            *out++ = static_cast<Char>(code_point);
        } while (p < end && *p >= 0x80);
    }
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
        decode(p, length, PyUnicode_1BYTE_DATA(text), static_cast<size_t>(count));
    } else if (maxchar == 0xFFFF) {
        decode(p, length, PyUnicode_2BYTE_DATA(text), static_cast<size_t>(count));
    } else {
        decode(p, length, PyUnicode_4BYTE_DATA(text), static_cast<size_t>(count));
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
    if (output.widest_byte() < 0x80) {
        PyObject* text = PyUnicode_New(size, 0x7F);
        if (text != nullptr) std::memcpy(PyUnicode_1BYTE_DATA(text), data, length);
        return text;
    }
    return output_text::from_non_ascii(data, length, output.widest_byte(), output.continuations());
}

}  // namespace korvel
