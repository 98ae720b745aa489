// Decoding of UTF-8 that is known to be well-formed into str storage,
// shared by the decoder (content it has checked) and dumps (text its
// writers made).
#pragma once

#include "byte_order.h"
#include "simd/target.h"

#include <cstddef>
#include <cstdint>

#if defined(KORVEL_SSE2)
#include <emmintrin.h>
#endif

namespace korvel {

#if defined(KORVEL_SSE2)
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

// Widens whole blocks of ASCII from `p` to `out` while `room` (bytes that
// both sides can take) holds a block, advancing both. It stops when the
// room runs out, or at a block with a byte from 0x80 up, both then past
// the ASCII bytes before it.
template <class Char>
inline __attribute__((always_inline)) void widen_ascii_run(const unsigned char*& p, Char*& out, size_t room) {
    if (room < 16) return;
    const unsigned char* last_block = p + (room - 16);
    do {
        unsigned ascii = widen_ascii_block(p, out);
        // A branch, not a data dependency: the next load need not wait for
        // this block's test.
        if (ascii != 16) {
            p += ascii;
            out += ascii;
            return;
        }
        p += 16;
        out += 16;
    } while (p <= last_block);
}
#endif

// Eight bytes that hold whole characters of one width, decoded at once:
// four two-byte characters (Greek, Cyrillic, Hebrew, Arabic...) or, in the
// first six bytes, two three-byte ones (most other scripts). The word is
// loaded little-endian (load_le64): its lowest byte is the first. The
// patterns check the lead and continuation bits only; overlong forms and
// surrogates are the caller's to rule out where the text is not known to
// be well formed.
namespace utf8_words {

inline bool four_two_byte(uint64_t word) { return (word & 0xC0E0C0E0C0E0C0E0ULL) == 0x80C080C080C080C0ULL; }

// Their code points, one in each 16-bit lane, in order.
inline uint64_t four_two_byte_code_points(uint64_t word) {
    return (word & 0x001F001F001F001FULL) << 6 | (word >> 8 & 0x003F003F003F003FULL);
}

inline bool two_three_byte(uint64_t word) { return (word & 0x0000C0C0F0C0C0F0ULL) == 0x00008080E08080E0ULL; }

// The code point of the three-byte sequence at byte `at` (0 or 3).
inline uint32_t three_byte_code_point(uint64_t word, int at) {
    word >>= 8 * at;
    return static_cast<uint32_t>((word & 0x0F) << 12 | (word >> 8 & 0x3F) << 6 | (word >> 16 & 0x3F));
}

}  // namespace utf8_words

// Decodes well-formed UTF-8 into the `count` code units of type Char at
// `out`, which are wide enough for every character in it.
template <class Char>
inline void decode_utf8(const unsigned char* p, size_t length, Char* out, size_t count) {
    const unsigned char* end = p + length;
#if defined(KORVEL_SSE2)
    Char* out_end = out + count;
#else
    (void)count;
#endif
    while (p < end) {
#if defined(KORVEL_SSE2)
        // ASCII, 16 bytes at a time: while whole blocks are ASCII, both
        // sides advance alike, so the room of the smaller bounds the run.
        widen_ascii_run(p, out, static_cast<size_t>(out_end - out < end - p ? out_end - out : end - p));
        if (p == end) break;
#endif
        // Then words of four two-byte characters while they last (without
        // checks to make, three-byte characters go as fast one by one).
        if constexpr (sizeof(Char) > 1) {
            bool ascii_next = false;
            while (end - p >= 8 && *p < 0xE0) {
                uint64_t word = load_le64(p);
                if (!utf8_words::four_two_byte(word)) break;
                uint64_t lanes = utf8_words::four_two_byte_code_points(word);
                for (int k = 0; k < 4; k++) out[k] = static_cast<Char>(lanes >> (16 * k) & 0xFFFF);
                out += 4;
                p += 8;
                if (p == end || *p < 0x80) {
                    ascii_next = true;
                    break;
                }
            }
            if (ascii_next) continue;
        }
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
