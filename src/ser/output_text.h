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

// The largest byte of the text and the number of its UTF-8 continuation
// bytes (0x80 to 0xBF), which the character count leaves out.
inline void measure(const unsigned char* p, size_t length, unsigned char& largest, size_t& continuations) {
    size_t i = 0;
    size_t count = 0;
    unsigned char top = 0;
#if defined(__SSE2__)
    __m128i maximum = _mm_setzero_si128();
    const __m128i below_c0 = _mm_set1_epi8(static_cast<char>(0xC0));
    while (length - i >= 16) {
        // Per-lane counts of up to 255 blocks, then summed.
        __m128i counts = _mm_setzero_si128();
        size_t blocks = (length - i) / 16;
        if (blocks > 255) blocks = 255;
        for (size_t b = 0; b < blocks; b++, i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            maximum = _mm_max_epu8(maximum, v);
            // Signed, 0x80 to 0xBF are the values below 0xC0 = -64.
            counts = _mm_sub_epi8(counts, _mm_cmpgt_epi8(below_c0, v));
        }
        __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
        count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) + static_cast<size_t>(_mm_extract_epi16(sums, 4));
    }
    alignas(16) unsigned char lanes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), maximum);
    for (unsigned char lane : lanes) top = lane > top ? lane : top;
#endif
    for (; i < length; i++) {
        top = p[i] > top ? p[i] : top;
        count += (p[i] & 0xC0) == 0x80;
    }
    largest = top;
    continuations = count;
}

// Decodes well-formed UTF-8 into code units of type Char, which are wide
// enough for every character in it.
template <class Char>
inline void decode(const unsigned char* p, size_t length, Char* out) {
    const unsigned char* end = p + length;
    while (p < end) {
#if defined(__SSE2__)
        // Runs of ASCII are widened 16 bytes at a time.
        while (end - p >= 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            if (_mm_movemask_epi8(v) != 0) break;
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
            p += 16;
            out += 16;
        }
        if (p == end) break;
#endif
        // A block's worth of characters one at a time before the next try.
        for (const unsigned char* stop = end - p > 16 ? p + 16 : end; p < stop;) {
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
        }
    }
}

KORVEL_NOINLINE inline PyObject* from_non_ascii(const char* data, size_t length) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
    unsigned char largest;
    size_t continuations;
    measure(p, length, largest, continuations);
    Py_ssize_t count = static_cast<Py_ssize_t>(length - continuations);
    // Lead bytes C2 and C3 start U+0080 to U+00FF; up to EF, the rest of
    // the Basic Multilingual Plane; F0 and up, the planes beyond.
    Py_UCS4 maxchar = largest < 0x80 ? 0x7F : largest <= 0xC3 ? 0xFF : largest <= 0xEF ? 0xFFFF : 0x10FFFF;
    PyObject* text = PyUnicode_New(count, maxchar);
    if (text == nullptr) return nullptr;
    if (maxchar <= 0xFF) {
        decode(p, length, PyUnicode_1BYTE_DATA(text));
    } else if (maxchar == 0xFFFF) {
        decode(p, length, PyUnicode_2BYTE_DATA(text));
    } else {
        decode(p, length, PyUnicode_4BYTE_DATA(text));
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
    if (!output.holds_non_ascii()) {
        PyObject* text = PyUnicode_New(size, 0x7F);
        if (text != nullptr) std::memcpy(PyUnicode_1BYTE_DATA(text), data, length);
        return text;
    }
    return output_text::from_non_ascii(data, length);
}

}  // namespace korvel
