// UTF-8 text copied into a JSON string, escaping only '"', '\' and the
// bytes below 0x20. Free of Python so that the C++ tests can check it
// alone, the SSE2 path against the scalar one.
//
// Every copy here writes into room the caller made beforehand: for `n`
// bytes of text, room_for_escaped(n) bytes, enough for the worst case
// (every byte a six-byte escape) and for the 16-byte block stores that
// may reach past the end. None of it asks for room as it goes.
#pragma once

#include "../compiler.h"
#include "../simd/target.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(KORVEL_SSE2)
#include <emmintrin.h>
#endif

namespace korvel {

// Room asked for beyond a text: a 16-byte block store may reach that far
// past the last byte written.
inline constexpr size_t store_slack = 16;

// The longest escape: \u00XX.
inline constexpr size_t widest_escape = 6;

// The room a copy of `n` bytes may use.
inline constexpr size_t room_for_escaped(size_t n) { return widest_escape * n + store_slack; }

// What a byte becomes inside a string: 0 unchanged, 2 a backslash pair,
// 6 a \u00XX escape.
struct EscapeTable {
    uint8_t width[256];
    constexpr EscapeTable() : width() {
        for (int byte = 0; byte < 0x20; byte++) width[byte] = 6;
        width['"'] = 2;
        width['\\'] = 2;
    }
};
inline constexpr EscapeTable escape_table{};

// Writes the escape of a byte that needs one; returns the end of it.
KORVEL_INLINE char* put_escape(char* p, unsigned char byte) {
    if (escape_table.width[byte] == 2) {
        p[0] = '\\';
        p[1] = static_cast<char>(byte);
        return p + 2;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::memcpy(p, "\\u00", 4);
    p[4] = hex[byte >> 4];
    p[5] = hex[byte & 0xF];
    return p + 6;
}

// One byte at a time: the portable path, and the reference of the others.
inline char* put_escaped_scalar(char* p, const unsigned char* s, size_t n) {
    for (const unsigned char* end = s + n; s < end; s++) {
        unsigned char byte = *s;
        if (KORVEL_LIKELY(escape_table.width[byte] == 0)) {
            *p++ = static_cast<char>(byte);
        } else {
            p = put_escape(p, byte);
        }
    }
    return p;
}

// The length of the escaped text, a byte at a time.
inline size_t escaped_length_scalar(const unsigned char* s, size_t n) {
    size_t length = n;
    for (size_t i = 0; i < n; i++) length += escape_table.width[s[i]] == 0 ? 0 : escape_table.width[s[i]] - 1u;
    return length;
}

#if defined(KORVEL_SSE2)
// One bit per byte of `block` that needs escaping.
KORVEL_INLINE unsigned special_mask(__m128i block) {
    const __m128i quote = _mm_set1_epi8(0x22);
    const __m128i backslash = _mm_set1_epi8(0x5C);
    const __m128i control_max = _mm_set1_epi8(0x1F);
    __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                                   _mm_cmpeq_epi8(_mm_min_epu8(block, control_max), block));
    return static_cast<unsigned>(_mm_movemask_epi8(special));
}

// The bytes of `block` that become \u00XX escapes, and those that become
// backslash pairs.
KORVEL_INLINE unsigned control_mask(__m128i block) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block)));
}
KORVEL_INLINE unsigned pair_mask(__m128i block) {
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8(0x22)), _mm_cmpeq_epi8(block, _mm_set1_epi8(0x5C)))));
}
#endif

// The length of the escaped text: for long texts, whose worst case would
// ask for far more room than they take.
inline size_t escaped_length(const unsigned char* s, size_t n) {
#if defined(KORVEL_SSE2)
    size_t length = n;
    size_t i = 0;
    for (; n - i >= 16; i += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        length += 5 * static_cast<size_t>(__builtin_popcount(control_mask(block))) +
                  static_cast<size_t>(__builtin_popcount(pair_mask(block)));
    }
    return length + escaped_length_scalar(s + i, n - i) - (n - i);
#else
    return escaped_length_scalar(s, n);
#endif
}

#if defined(KORVEL_SSE2)
// Texts of 16 bytes or more, and shorter ones with a byte to escape:
// blocks are stored whole, then the position moves up to the first byte
// that needs escaping, if any.
KORVEL_NOINLINE inline char* put_escaped_blocks(char* p, const unsigned char* s, size_t n) {
    const unsigned char* end = s + n;
    if (n < 16) return put_escaped_scalar(p, s, n);
    const unsigned char* mirrored = s;  // from here on the output is the input
    for (;;) {
        while (end - s >= 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), block);
            unsigned mask = special_mask(block);
            if (mask != 0) {
                unsigned skip = static_cast<unsigned>(__builtin_ctz(mask));
                s += skip;
                p += skip;
                goto escape;
            }
            s += 16;
            p += 16;
        }
        if (s == end) return p;
        // The last 1 to 15 bytes: the block that ends with them, stored
        // over output that already holds its first bytes (when nothing was
        // escaped in between).
        if (end - 16 < mirrored) return put_escaped_scalar(p, s, static_cast<size_t>(end - s));
        {
            unsigned rest = static_cast<unsigned>(end - s);
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p - (16 - rest)), block);
            unsigned mask = special_mask(block) >> (16 - rest);
            if (mask == 0) return p + rest;
            unsigned skip = static_cast<unsigned>(__builtin_ctz(mask));
            s += skip;
            p += skip;
        }
    escape:
        p = put_escape(p, *s++);
        mirrored = s;
    }
}
#endif

// Copies `n` bytes of UTF-8 text to `p`, escaping what needs it; returns
// the end. `p` has room_for_escaped(n) bytes. Short texts with nothing to
// escape, most keys and many values, take the inline path: two
// overlapping loads cover them.
KORVEL_INLINE char* put_escaped(char* p, const unsigned char* s, size_t n) {
#if defined(KORVEL_SSE2)
    if (n >= 8 && n <= 16) {
        __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
        __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + n - 8));
        if (KORVEL_LIKELY(special_mask(_mm_unpacklo_epi64(head, tail)) == 0)) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), head);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + n - 8), tail);
            return p + n;
        }
    } else if (n >= 4 && n < 8) {
        uint32_t head, tail;
        std::memcpy(&head, s, 4);
        std::memcpy(&tail, s + n - 4, 4);
        __m128i both =
            _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(head)), _mm_cvtsi32_si128(static_cast<int>(tail)));
        if (KORVEL_LIKELY((special_mask(both) & 0xFF) == 0)) {
            std::memcpy(p, &head, 4);
            std::memcpy(p + n - 4, &tail, 4);
            return p + n;
        }
    } else if (n < 4) {
        if (n == 0) return p;
        // The first, middle and last bytes cover one to three.
        unsigned char first = s[0], middle = s[n / 2], last = s[n - 1];
        if (KORVEL_LIKELY((escape_table.width[first] | escape_table.width[middle] | escape_table.width[last]) == 0)) {
            p[0] = static_cast<char>(first);
            p[n / 2] = static_cast<char>(middle);
            p[n - 1] = static_cast<char>(last);
            return p + n;
        }
    }
    return put_escaped_blocks(p, s, n);
#else
    return put_escaped_scalar(p, s, n);
#endif
}

}  // namespace korvel
