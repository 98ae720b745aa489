// Finds how many leading bytes of a range can be taken over unchanged inside
// a JSON string: none of them is a quotation mark, a backslash or a control
// byte. The answer is the position of the first such byte (or the length)
// rounded down to a multiple of 4; callers finish the last 0 to 3 bytes
// themselves.
#pragma once

#include "../byte_order.h"
#include "../compiler.h"
#include "target.h"

#include <cstddef>
#include <cstdint>

#if defined(KORVEL_SSE2)
#include <emmintrin.h>
#endif
#if defined(KORVEL_NEON)
#include "neon_mask.h"
#endif

namespace korvel {

struct SpecialByteScanner {
    static inline size_t plain_prefix_length(const char* bytes, size_t length) {
        bool ignored;
        return first_special<false>(bytes, length, ignored) & ~size_t{3};
    }

    // The position of the first special byte, or `length` when there is
    // none (the plain prefix length is this rounded down to a multiple of
    // 4). `non_ascii` tells whether any byte before it is 0x80 or above,
    // found in the same pass.
    static inline size_t first_special_byte(const char* bytes, size_t length, bool& non_ascii) {
        return first_special<true>(bytes, length, non_ascii);
    }

private:
    template <bool Track>
    static inline size_t first_special(const char* bytes, size_t length, bool& non_ascii);
    template <bool Track>
    static size_t first_special_in_words(const char* bytes, size_t k, size_t length, uint64_t seen,
                                         bool& non_ascii);

    // Bit 7 of each byte of the result is set for special bytes, exactly at
    // and below the lowest special byte (borrows only disturb higher bytes),
    // so the lowest set bit locates the first special byte.
    static inline uint64_t special_bits(uint64_t word) {
        constexpr uint64_t ones = 0x0101010101010101ULL;
        constexpr uint64_t highs = 0x8080808080808080ULL;
        uint64_t quote = word ^ (ones * 0x22);
        uint64_t backslash = word ^ (ones * 0x5C);
        uint64_t below = (word - ones * 0x20) & ~word;
        uint64_t is_quote = (quote - ones) & ~quote;
        uint64_t is_backslash = (backslash - ones) & ~backslash;
        return (below | is_quote | is_backslash) & highs;
    }

    // The bytes of `word` below byte `count` (0 to 7).
    static inline uint64_t low_bytes(uint64_t word, size_t count) {
        return word & ((uint64_t{1} << (8 * count)) - 1);
    }
};

// Blocks of 16 bytes (SSE2 or NEON), then 8 and fewer bytes as words: no byte
// outside the range is ever read.
template <bool Track>
inline size_t SpecialByteScanner::first_special(const char* bytes, size_t length, bool& non_ascii) {
    size_t k = 0;
    uint64_t seen = 0;  // high bits of the plain bytes passed so far
#if defined(KORVEL_SSE2)
    if (length >= 16) {
        const __m128i quote = _mm_set1_epi8(0x22);
        const __m128i backslash = _mm_set1_epi8(0x5C);
        const __m128i control_max = _mm_set1_epi8(0x1F);
        __m128i seen_blocks = _mm_setzero_si128();
        while (length - k >= 16) {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + k));
            __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)),
                _mm_cmpeq_epi8(_mm_min_epu8(block, control_max), block));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
            if (mask != 0) {
                unsigned offset = static_cast<unsigned>(__builtin_ctz(mask));
                if constexpr (Track) {
                    unsigned below = (1u << offset) - 1;
                    non_ascii = _mm_movemask_epi8(seen_blocks) != 0 ||
                                (static_cast<unsigned>(_mm_movemask_epi8(block)) & below) != 0;
                }
                return k + offset;
            }
            if constexpr (Track) seen_blocks = _mm_or_si128(seen_blocks, block);
            k += 16;
        }
        if constexpr (Track) seen = _mm_movemask_epi8(seen_blocks) != 0 ? ~uint64_t{0} : 0;
    }
#elif defined(KORVEL_NEON)
    if (length >= 16) {
        uint8x16_t seen_blocks = vdupq_n_u8(0);
        while (length - k >= 16) {
            uint8x16_t block = vld1q_u8(reinterpret_cast<const uint8_t*>(bytes + k));
            uint8x16_t special = vorrq_u8(vorrq_u8(vceqq_u8(block, vdupq_n_u8(0x22)), vceqq_u8(block, vdupq_n_u8(0x5C))),
                                          vcltq_u8(block, vdupq_n_u8(0x20)));
            uint64_t mask = neon_nibble_mask(special);
            if (mask != 0) {
                unsigned offset = neon_first_byte(mask);
                if constexpr (Track) {
                    uint64_t below = (uint64_t{1} << (4 * offset)) - 1;
                    non_ascii = vmaxvq_u8(seen_blocks) >= 0x80 ||
                                (neon_nibble_mask(vcltzq_s8(vreinterpretq_s8_u8(block))) & below) != 0;
                }
                return k + offset;
            }
            if constexpr (Track) seen_blocks = vorrq_u8(seen_blocks, block);
            k += 16;
        }
        if constexpr (Track) seen = vmaxvq_u8(seen_blocks) >= 0x80 ? ~uint64_t{0} : 0;
    }
#endif
    return first_special_in_words<Track>(bytes, k, length, seen, non_ascii);
}

// From k on, 8 bytes at a time. With vector blocks this is only the last
// 0 to 15 bytes of the input, out of line so that a string's common path
// needs few registers.
template <bool Track>
#if defined(KORVEL_SSE2) || defined(KORVEL_NEON)
KORVEL_NOINLINE
#else
inline
#endif
size_t SpecialByteScanner::first_special_in_words(const char* bytes, size_t k, size_t length, uint64_t seen,
                                                  bool& non_ascii) {
    constexpr uint64_t highs = 0x8080808080808080ULL;
    while (k < length) {
        // Loaded little-endian: the lowest byte is the first in memory. A
        // shorter last word has zero bytes above it, which count as
        // special but lie beyond the range.
        size_t count = length - k < 8 ? length - k : 8;
        uint64_t word = load_le(bytes + k, count);
        uint64_t bits = special_bits(word);
        size_t offset = bits != 0 ? static_cast<size_t>(__builtin_ctzll(bits) >> 3) : 8;
        if (offset < count) {
            if constexpr (Track) non_ascii = ((seen | low_bytes(word, offset)) & highs) != 0;
            return k + offset;
        }
        if constexpr (Track) seen |= word;
        k += count;
    }
    if constexpr (Track) non_ascii = (seen & highs) != 0;
    return length;
}

}  // namespace korvel
