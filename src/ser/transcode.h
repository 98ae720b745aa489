// Python's str storage (one, two or four bytes per code unit) written as
// UTF-8 inside a JSON string, escaping what needs it. Free of Python's
// objects so that the C++ tests can check it alone.
//
// As for escape.h, the caller makes the room first: room_for_escaped(n)
// bytes for `n` code units (no unit takes more than an escape's six
// bytes).
#pragma once

#include "../compiler.h"
#include "../simd/target.h"
#include "escape.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(KORVEL_SSE2)
#include <emmintrin.h>
#endif

namespace korvel {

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

// What dumps needs to know of the transcoded text (see
// OutputBuffer::note_non_ascii): the code units beyond ASCII ORed, and the
// continuation bytes written for them.
struct TranscodeStats {
    uint32_t seen = 0;
    size_t continuations = 0;

    // A lead byte of the widest class of character met: beyond the Basic
    // Multilingual Plane, beyond Latin-1, Latin-1, or none (a str may be
    // stored wider than its characters need).
    unsigned char widest_lead_byte() const {
        return seen >= 0x10000 ? 0xF0 : seen >= 0x100 ? 0xC4 : seen >= 0x80 ? 0xC2 : 0;
    }
};

// Writes the `n` code units at `s` as UTF-8 at `p`, escaping what needs
// it, and returns the end; NULL when a unit is a surrogate, which has no
// UTF-8 form.
template <class Unit>
KORVEL_NOINLINE char* transcode(char* p, const Unit* s, size_t n, TranscodeStats& stats) {
    const Unit* end = s + n;
    uint32_t seen = 0;
    size_t continuations = 0;
    while (s < end) {
#if defined(KORVEL_SSE2)
        // Runs of ASCII go 16 units at a time.
        __m128i bytes;
        while (end - s >= 16 && ascii_block(s, bytes) && special_mask(bytes) == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
            s += 16;
            p += 16;
        }
        // Tried on a block that starts with a character beyond ASCII: a
        // glance that turns away blocks that start with ASCII text.
        if (end - s >= 8 && *s >= 0x80) {
            BlockRun<Unit> run = block_run(s, end, p);
            s = run.s;
            p = run.p;
            seen |= run.seen;
            continuations += run.continuations;
        }
#endif
        // Then up to a block's worth one unit at a time.
        for (const Unit* stop = end - s > 16 ? s + 16 : end; s < stop; s++) {
            uint32_t unit = *s;
            if (unit < 0x80) {
                if (KORVEL_LIKELY(escape_table.width[unit] == 0)) {
                    *p++ = static_cast<char>(unit);
                } else {
                    p = put_escape(p, static_cast<unsigned char>(unit));
                }
                continue;
            }
            if (sizeof(Unit) > 1 && KORVEL_UNLIKELY(unit - 0xD800 < 0x800)) return nullptr;
            seen |= unit;
            char* start = p;
            p = put_utf8(p, unit);
            continuations += static_cast<size_t>(p - start) - 1;
        }
    }
    stats.seen |= seen;
    stats.continuations += continuations;
    return p;
}

}  // namespace korvel
