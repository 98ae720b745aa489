// A str (or subclass, read from its stored characters) as a JSON string:
// its UTF-8 bytes between quotation marks, escaping only '"', '\' and the
// bytes below 0x20.
#pragma once

#include "encoder_state.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace korvel {

// Room asked for beyond a string's text: a 16-byte block store may reach
// that far past the last byte written.
inline constexpr size_t store_slack = 16;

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

#if defined(__SSE2__)
// One bit per byte of `block` that needs escaping.
KORVEL_INLINE unsigned special_mask(__m128i block) {
    const __m128i quote = _mm_set1_epi8(0x22);
    const __m128i backslash = _mm_set1_epi8(0x5C);
    const __m128i control_max = _mm_set1_epi8(0x1F);
    __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                                   _mm_cmpeq_epi8(_mm_min_epu8(block, control_max), block));
    return static_cast<unsigned>(_mm_movemask_epi8(special));
}
#endif

// Copies `n` bytes of UTF-8 text to `p`, escaping what needs it. `p` has
// room for n + after + store_slack bytes. Returns the end of the copy,
// which has room for `after` more bytes, or NULL when memory ran out.
inline char* copy_escaped(EncoderState& state, char* p, const unsigned char* s, size_t n, size_t after) {
    const unsigned char* end = s + n;
#if defined(__SSE2__)
    if (n >= 16) {
        // Blocks are stored whole, then the position moves up to the first
        // byte that needs escaping, if any.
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
            // over output that already holds its first bytes (when nothing
            // was escaped in between).
            if (end - 16 < mirrored) break;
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
            p = state.room_after(p, 6 + static_cast<size_t>(end - s) + after + store_slack);
            if (p == nullptr) return nullptr;
            p = put_escape(p, *s++);
            mirrored = s;
        }
    } else if (n >= 8) {
        // Two overlapping halves cover the text.
        __m128i head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
        __m128i tail = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(end - 8));
        if (special_mask(_mm_unpacklo_epi64(head, tail)) == 0) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p), head);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + n - 8), tail);
            return p + n;
        }
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, s, 4);
        std::memcpy(&tail, end - 4, 4);
        __m128i both = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(head)),
                                          _mm_cvtsi32_si128(static_cast<int>(tail)));
        if ((special_mask(both) & 0xFF) == 0) {
            std::memcpy(p, &head, 4);
            std::memcpy(p + n - 4, &tail, 4);
            return p + n;
        }
    }
#endif
    while (s < end) {
        unsigned char byte = *s++;
        if (KORVEL_LIKELY(escape_table.width[byte] == 0)) {
            *p++ = static_cast<char>(byte);
            continue;
        }
        p = state.room_after(p, 6 + static_cast<size_t>(end - s) + after + store_slack);
        if (p == nullptr) return nullptr;
        p = put_escape(p, byte);
    }
    return p;
}

// The string's UTF-8 form: its own storage when it is ASCII, else the
// form cached inside it, else (creating that cache) the one CPython makes,
// which fails for lone surrogates.
KORVEL_INLINE const char* utf8_form(PyObject* s, Py_ssize_t* length) {
    if (KORVEL_LIKELY(PyUnicode_IS_ASCII(s))) {
        *length = PyUnicode_GET_LENGTH(s);
        return static_cast<const char*>(PyUnicode_DATA(s));
    }
    PyCompactUnicodeObject* compact = reinterpret_cast<PyCompactUnicodeObject*>(s);
    // Published with a release store after its length (free-threaded build).
    const char* cached = __atomic_load_n(&compact->utf8, __ATOMIC_ACQUIRE);
    if (cached != nullptr) {
        *length = compact->utf8_length;
        return cached;
    }
    return PyUnicode_AsUTF8AndSize(s, length);
}

// Writes the string token and returns its end, with room for one more
// byte, uncommitted; NULL on failure.
KORVEL_INLINE char* put_str(EncoderState& state, PyObject* s) {
    Py_ssize_t length;
    const char* bytes = utf8_form(s, &length);
    if (KORVEL_UNLIKELY(bytes == nullptr)) {
        state.fail_raised();
        return nullptr;
    }
    size_t n = static_cast<size_t>(length);
    char* p = state.room(n + 3 + store_slack);
    if (KORVEL_UNLIKELY(p == nullptr)) return nullptr;
    *p++ = '"';
    p = copy_escaped(state, p, reinterpret_cast<const unsigned char*>(bytes), n, 2);
    if (KORVEL_UNLIKELY(p == nullptr)) return nullptr;
    *p++ = '"';
    return p;
}

// The string token and a ','.
[[nodiscard]] KORVEL_INLINE bool write_str(EncoderState& state, PyObject* s) {
    char* p = put_str(state, s);
    if (KORVEL_UNLIKELY(p == nullptr)) return false;
    *p++ = ',';
    state.output.commit(p);
    return true;
}

}  // namespace korvel
