// A str (or subclass, read from its stored characters) as a JSON string:
// its UTF-8 bytes between quotation marks, escaping only '"', '\' and the
// bytes below 0x20.
#pragma once

#include "../simd/target.h"

#include "encoder_state.h"

#include <cstring>

#if defined(KORVEL_SSE2)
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
#endif

// Copies `n` bytes of UTF-8 text to `p`, escaping what needs it. `p` has
// room for n + after + store_slack bytes. Returns the end of the copy,
// which has room for `after` more bytes, or NULL when memory ran out.
KORVEL_INLINE char* copy_escaped(WriterState& state, char* p, const unsigned char* s, size_t n, size_t after) {
    const unsigned char* end = s + n;
#if defined(KORVEL_SSE2)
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

// The UTF-8 of a code point from 0x80 up (surrogates excluded) at `p`;
// returns its end.
KORVEL_INLINE char* put_utf8(char* p, uint32_t code_point) {
    if (code_point < 0x800) {
        p[0] = static_cast<char>(0xC0 | code_point >> 6);
        p[1] = static_cast<char>(0x80 | (code_point & 0x3F));
        return p + 2;
    }
    if (code_point < 0x10000) {
        p[0] = static_cast<char>(0xE0 | code_point >> 12);
        p[1] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
        p[2] = static_cast<char>(0x80 | (code_point & 0x3F));
        return p + 3;
    }
    p[0] = static_cast<char>(0xF0 | code_point >> 18);
    p[1] = static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
    p[2] = static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
    p[3] = static_cast<char>(0x80 | (code_point & 0x3F));
    return p + 4;
}

// UTF-8 bytes per code unit at most: 2 for Latin-1, 3 for the Basic
// Multilingual Plane, 4 beyond.
template <class Unit>
inline constexpr size_t utf8_width = sizeof(Unit) == 1 ? 2 : sizeof(Unit) == 2 ? 3 : 4;

#if defined(KORVEL_SSE2)
// Sixteen code units starting at `s` as bytes, when all of them are ASCII.
template <class Unit>
KORVEL_INLINE bool ascii_block(const Unit* s, __m128i& bytes) {
    if constexpr (sizeof(Unit) == 1) {
        bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        return _mm_movemask_epi8(bytes) == 0;
    } else if constexpr (sizeof(Unit) == 2) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
        __m128i high = _mm_and_si128(_mm_or_si128(a, b), _mm_set1_epi16(static_cast<short>(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) return false;
        bytes = _mm_packus_epi16(a, b);
        return true;
    } else {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12));
        __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
        __m128i high = _mm_and_si128(any, _mm_set1_epi32(static_cast<int>(0xFFFFFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(high, _mm_setzero_si128())) != 0xFFFF) return false;
        // Values below 0x80 pack without saturating.
        bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        return true;
    }
}
#endif

#if defined(KORVEL_SSE2)
// Eight characters (`units`, one in each 16-bit lane) written as UTF-8 at
// `p` when each is below U+0800 and none needs escaping (text in Latin
// scripts, Greek, Cyrillic, Hebrew, Arabic... with its spaces and
// punctuation): each becomes one or two bytes, formed in its lane and
// stored at a moving position. Returns the end, or NULL (nothing written)
// for any other block; ORs the units into `seen` and counts the
// continuation bytes.
KORVEL_INLINE char* two_byte_block(__m128i units, char* p, uint32_t& seen, size_t& continuations) {
    const __m128i zero = _mm_setzero_si128();
    // All below 0x800, so signed 16-bit comparisons order them.
    __m128i wide = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800))), zero);
    __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('"')),
                                                _mm_cmpeq_epi16(units, _mm_set1_epi16('\\'))),
                                   _mm_cmplt_epi16(units, _mm_set1_epi16(0x20)));
    if (_mm_movemask_epi8(_mm_andnot_si128(special, wide)) != 0xFFFF) return nullptr;
    __m128i ascii = _mm_cmplt_epi16(units, _mm_set1_epi16(0x80));
    // Lead byte 0xC0 | u >> 6 in the low byte, 0x80 | (u & 0x3F) above it.
    __m128i lead = _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xC0));
    __m128i trail = _mm_or_si128(_mm_and_si128(units, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    __m128i two = _mm_or_si128(lead, _mm_slli_epi16(trail, 8));
    alignas(16) uint16_t forms[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(forms),
                    _mm_or_si128(_mm_and_si128(ascii, units), _mm_andnot_si128(ascii, two)));
    // One bit per non-ASCII unit.
    unsigned longer = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(ascii, zero))) ^ 0xFF;
    for (int k = 0; k < 8; k++) {
        std::memcpy(p, &forms[k], 2);
        p += 1 + (longer >> k & 1);
    }
    continuations += static_cast<size_t>(__builtin_popcount(longer));
    __m128i any = _mm_or_si128(units, _mm_srli_si128(units, 8));
    any = _mm_or_si128(any, _mm_srli_si128(any, 4));
    any = _mm_or_si128(any, _mm_srli_si128(any, 2));
    seen |= static_cast<uint32_t>(_mm_cvtsi128_si32(any) & 0xFFFF);
    return p;
}

// Eight characters from U+0800 up (surrogates excluded: the other scripts
// of the Basic Multilingual Plane) written as their three UTF-8 bytes each,
// formed in 32-bit lanes and stored at a moving position. Returns the end,
// or NULL (nothing written) for any other block.
KORVEL_INLINE char* three_byte_block(__m128i units, char* p, uint32_t& seen, size_t& continuations) {
    __m128i top = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800)));
    __m128i other = _mm_or_si128(_mm_cmpeq_epi16(top, _mm_setzero_si128()),
                                 _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800))));
    if (_mm_movemask_epi8(other) != 0) return nullptr;
    const __m128i low6 = _mm_set1_epi16(0x3F);
    const __m128i continuation = _mm_set1_epi16(0x80);
    __m128i lead = _mm_or_si128(_mm_srli_epi16(units, 12), _mm_set1_epi16(0xE0));
    __m128i middle = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(units, 6), low6), continuation);
    __m128i last = _mm_or_si128(_mm_and_si128(units, low6), continuation);
    __m128i first_two = _mm_or_si128(lead, _mm_slli_epi16(middle, 8));
    alignas(16) uint32_t forms[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(forms), _mm_unpacklo_epi16(first_two, last));
    _mm_store_si128(reinterpret_cast<__m128i*>(forms + 4), _mm_unpackhi_epi16(first_two, last));
    for (int k = 0; k < 8; k++) {
        std::memcpy(p, &forms[k], 4);
        p += 3;
    }
    continuations += 16;
    seen |= 0x800;  // all that is read of it: above Latin-1, within the plane
    return p;
}

// The eight code units at `s` in 16-bit lanes; false when one is beyond
// the Basic Multilingual Plane.
template <class Unit>
KORVEL_INLINE bool eight_units(const Unit* s, __m128i& units) {
    if constexpr (sizeof(Unit) == 1) {
        units = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)), _mm_setzero_si128());
    } else if constexpr (sizeof(Unit) == 2) {
        units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    } else {
        __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4));
        __m128i beyond = _mm_srli_epi32(_mm_or_si128(low, high), 16);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(beyond, _mm_setzero_si128())) != 0xFFFF) return false;
        // SSE2 packs with signed saturation only: moved into the signed
        // range, packed, and moved back.
        const __m128i bias32 = _mm_set1_epi32(0x8000);
        units = _mm_add_epi16(_mm_packs_epi32(_mm_sub_epi32(low, bias32), _mm_sub_epi32(high, bias32)),
                              _mm_set1_epi16(static_cast<short>(0x8000)));
    }
    return true;
}

// What a run of such blocks wrote: where the units and the text stopped,
// the units ORed, and the continuation bytes.
template <class Unit>
struct BlockRun {
    const Unit* s;
    char* p;
    uint32_t seen;
    size_t continuations;
};

// As many two- or three-byte blocks from `s` on as there are before `end`.
// Out of line, and with its results returned rather than written through
// references, so that the caller's loop keeps its variables in registers.
template <class Unit>
KORVEL_NOINLINE BlockRun<Unit> block_run(const Unit* s, const Unit* end, char* p) {
    BlockRun<Unit> run{s, p, 0, 0};
    __m128i units;
    while (end - run.s >= 8 && eight_units(run.s, units)) {
        char* block_end = *run.s < 0x800 ? two_byte_block(units, run.p, run.seen, run.continuations)
                                         : three_byte_block(units, run.p, run.seen, run.continuations);
        if (block_end == nullptr) break;
        // A block of ASCII (eight bytes for eight units) hands back to the
        // caller's faster loop for ASCII runs.
        bool ascii = block_end - run.p == 8;
        run.p = block_end;
        run.s += 8;
        if (ascii) break;
    }
    return run;
}
#endif

// Code units transcoded between two requests for room: a long string
// never asks for much more room than its UTF-8 form takes.
inline constexpr size_t transcode_chunk = 4096;

// Writes the `n` code units of a non-ASCII str's storage at `s` as UTF-8
// at `p`, the output's end, escaping what needs it; room is asked for
// chunk by chunk. Returns the end, with room for `after` more bytes, or
// NULL on failure:
// a surrogate, which has no UTF-8 form, fails with the error that
// CPython's own conversion of `str` raises (made later: `str` may be lent).
template <class Unit>
KORVEL_NOINLINE char* copy_transcoded(WriterState& state, PyObject* str, char* p, const Unit* s, size_t n,
                                      size_t after) {
    constexpr size_t width = utf8_width<Unit>;
    const Unit* end = s + n;
    // For dumps: the bits of the non-ASCII units and the continuation
    // bytes written for them.
    uint32_t seen = 0;
    size_t continuations = 0;
    for (const Unit* chunk_end = s; s < end;) {
        if (s == chunk_end) {
            chunk_end = static_cast<size_t>(end - s) > transcode_chunk ? s + transcode_chunk : end;
            p = state.room_after(p, static_cast<size_t>(chunk_end - s) * width + after + store_slack);
            if (p == nullptr) return nullptr;
        }
#if defined(KORVEL_SSE2)
        // Runs of ASCII go 16 units at a time.
        __m128i bytes;
        while (chunk_end - s >= 16 && ascii_block(s, bytes) && special_mask(bytes) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
            s += 16;
            p += 16;
        }
        // Tried on a block that starts with a character beyond ASCII: a
        // glance that turns away blocks that start with ASCII text.
        if (chunk_end - s >= 8 && *s >= 0x80) {
            BlockRun<Unit> run = block_run(s, chunk_end, p);
            s = run.s;
            p = run.p;
            seen |= run.seen;
            continuations += run.continuations;
        }
#endif
        // Then up to a block's worth one unit at a time.
        for (const Unit* stop = chunk_end - s > 16 ? s + 16 : chunk_end; s < stop; s++) {
            uint32_t unit = *s;
            if (unit < 0x80) {
                if (KORVEL_LIKELY(escape_table.width[unit] == 0)) {
                    *p++ = static_cast<char>(unit);
                    continue;
                }
                p = state.room_after(p, 6 + static_cast<size_t>(chunk_end - s) * width + after + store_slack);
                if (p == nullptr) return nullptr;
                p = put_escape(p, static_cast<unsigned char>(unit));
                continue;
            }
            if (sizeof(Unit) > 1 && KORVEL_UNLIKELY(unit - 0xD800 < 0x800)) {
                state.fail_unencodable(str);
                return nullptr;
            }
            seen |= unit;
            char* start = p;
            p = put_utf8(p, unit);
            continuations += static_cast<size_t>(p - start) - 1;
        }
    }
    // A lead byte of the widest class of character met: beyond the Basic
    // Multilingual Plane, beyond Latin-1, Latin-1, or none (a str may be
    // stored wider than its characters need).
    unsigned char widest = seen >= 0x10000 ? 0xF0 : seen >= 0x100 ? 0xC4 : seen >= 0x80 ? 0xC2 : 0;
    state.output.note_non_ascii(continuations, widest);
    return p;
}

// The string's UTF-8 form when it is at hand: its own storage when it is
// ASCII, else the form cached inside it; NULL otherwise.
KORVEL_INLINE const char* utf8_at_hand(WriterState& state, PyObject* s, Py_ssize_t* length) {
    PyASCIIObject* ascii = reinterpret_cast<PyASCIIObject*>(s);
    // Compact ASCII (nearly every str): the text follows the header.
    if (KORVEL_LIKELY(ascii->state.ascii && ascii->state.compact)) {
        *length = ascii->length;
        return reinterpret_cast<const char*>(ascii + 1);
    }
    if (PyUnicode_IS_ASCII(s)) {
        *length = PyUnicode_GET_LENGTH(s);
        return static_cast<const char*>(PyUnicode_DATA(s));
    }
    PyCompactUnicodeObject* compact = reinterpret_cast<PyCompactUnicodeObject*>(s);
    // Published with a release store after its length (free-threaded build).
    const char* cached = __atomic_load_n(&compact->utf8, __ATOMIC_ACQUIRE);
    if (cached != nullptr) {
        *length = compact->utf8_length;
        // Its widest byte is found by dumps alone, from the whole output
        // (the kind cannot tell: a str may be stored wider than its
        // characters need); dumpb never reads it.
        state.output.note_non_ascii(static_cast<size_t>(*length - PyUnicode_GET_LENGTH(s)),
                                    OutputBuffer::widest_unknown);
    }
    return cached;
}

// A non-ASCII string without a cached UTF-8 form, written from its own
// storage (creating no UTF-8 copy inside it).
KORVEL_NOINLINE inline char* put_transcoded_str(WriterState& state, PyObject* s) {
    size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(s));
    int kind = PyUnicode_KIND(s);
    // The opening quotation mark; the transcoder asks for room as it goes.
    if (!state.push_byte('"')) return nullptr;
    char* p = state.output.end();
    const void* data = PyUnicode_DATA(s);
    if (kind == PyUnicode_1BYTE_KIND) {
        p = copy_transcoded(state, s, p, static_cast<const Py_UCS1*>(data), n, 2);
    } else if (kind == PyUnicode_2BYTE_KIND) {
        p = copy_transcoded(state, s, p, static_cast<const Py_UCS2*>(data), n, 2);
    } else {
        p = copy_transcoded(state, s, p, static_cast<const Py_UCS4*>(data), n, 2);
    }
    if (KORVEL_UNLIKELY(p == nullptr)) return nullptr;
    *p++ = '"';
    return p;
}

// Writes the string token and returns its end, with room for one more
// byte, uncommitted; NULL on failure.
KORVEL_INLINE char* put_str(WriterState& state, PyObject* s) {
    Py_ssize_t length;
    const char* bytes = utf8_at_hand(state, s, &length);
    if (KORVEL_UNLIKELY(bytes == nullptr)) return put_transcoded_str(state, s);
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
[[nodiscard]] KORVEL_INLINE bool write_str(WriterState& state, PyObject* s) {
    char* p = put_str(state, s);
    if (KORVEL_UNLIKELY(p == nullptr)) return false;
    *p++ = ',';
    state.output.commit(p);
    return true;
}

}  // namespace korvel
