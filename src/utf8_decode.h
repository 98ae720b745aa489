// Decoding of UTF-8 that is known to be well-formed into str storage,
// shared by the decoder (content it has checked) and dumps (text its
// writers made).
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel {

#if defined(__SSE2__)
// Widens the 16 bytes at `p` into 16 code units at `out` and returns how
// many of them, from the first, are ASCII (16 when all are): the caller
// keeps those and writes over the rest.
template <class Char>
inline __attribute__((always_inline)) unsigned widen_ascii_block(const unsigned char* p, Char* out) {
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
    return mask == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(mask));
}
#endif

// Decodes well-formed UTF-8 into the `count` code units of type Char at
// `out`, which are wide enough for every character in it.
template <class Char>
inline void decode_utf8(const unsigned char* p, size_t length, Char* out, size_t count) {
    const unsigned char* end = p + length;
    Char* out_end = out + count;
    while (p < end) {
#if defined(__SSE2__)
        // 16 bytes are widened and stored whole while there is room for
        // them; the ASCII ones among the first are kept.
        if (end - p >= 16 && out_end - out >= 16) {
            unsigned ascii = widen_ascii_block(p, out);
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

}  // namespace korvel
