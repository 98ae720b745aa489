// Whether bytes are well-formed UTF-8, a vector block at a time, by the
// lookup method of Keiser and Lemire ("Validating UTF-8 In Less Than One
// Instruction Per Byte", 2021): every ill-formed pair of adjacent bytes is
// found by three table lookups (the first byte's two nibbles and the
// second's high nibble) whose AND is non-zero; the third and fourth bytes
// of a long sequence are then checked by where the lead bytes stand.
//
// Only the answer comes from here; a failure is located by the scalar
// check (de/utf8.h), so every error stays exactly as it is.
#pragma once

#include "target.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(KORVEL_AVX2)
#include <immintrin.h>
#endif
#if defined(KORVEL_NEON)
#include <arm_neon.h>
#endif

namespace korvel {

namespace utf8_check {

// One bit per class of ill-formed pair (first byte, second byte); each
// class is a product of a set of first-byte high nibbles, first-byte low
// nibbles and second-byte high nibbles, so the three tables below give
// each bit exactly where all three sets agree.
enum : uint8_t {
    too_short = 0x01,   // a lead (C0-FF) and no continuation after it
    too_long = 0x02,    // ASCII, then a continuation
    overlong_3 = 0x04,  // E0, then 80-9F
    too_large = 0x08,   // F4, then 90-BF; F5-FF, then 90-BF
    surrogate = 0x10,   // ED, then A0-BF
    overlong_2 = 0x20,  // C0 or C1, then a continuation
    // F0, then 80-8F (an overlong four-byte form); F5-FF, then 80-8F: one
    // bit, as every pair of the product is ill-formed
    overlong_4_or_too_large = 0x40,
    // two continuations: ill-formed unless the second is the third or
    // fourth byte of a sequence, which the lead-byte test tells
    two_continuations = 0x80,
};

// By the first byte's high nibble.
inline constexpr uint8_t first_high[16] = {
    too_long, too_long, too_long, too_long, too_long, too_long, too_long, too_long,
    two_continuations, two_continuations, two_continuations, two_continuations,
    too_short | overlong_2,
    too_short,
    too_short | overlong_3 | surrogate,
    too_short | too_large | overlong_4_or_too_large,
};

// By the first byte's low nibble: the classes that hold for any low nibble,
// and those that name some.
inline constexpr uint8_t any_low = too_short | too_long | two_continuations;
inline constexpr uint8_t first_low[16] = {
    any_low | overlong_3 | overlong_2 | overlong_4_or_too_large,       // C0 E0 F0
    any_low | overlong_2,                                              // C1
    any_low,
    any_low,
    any_low | too_large,                                               // F4
    any_low | too_large | overlong_4_or_too_large,                     // F5
    any_low | too_large | overlong_4_or_too_large,
    any_low | too_large | overlong_4_or_too_large,
    any_low | too_large | overlong_4_or_too_large,
    any_low | too_large | overlong_4_or_too_large,
    any_low | too_large | overlong_4_or_too_large,
    any_low | too_large | overlong_4_or_too_large,
    any_low | too_large | overlong_4_or_too_large,
    any_low | too_large | overlong_4_or_too_large | surrogate,         // ED
    any_low | too_large | overlong_4_or_too_large,
    any_low | too_large | overlong_4_or_too_large,
};

// By the second byte's high nibble.
inline constexpr uint8_t continuation_any = too_long | two_continuations | overlong_2;
inline constexpr uint8_t second_high[16] = {
    too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
    continuation_any | overlong_3 | overlong_4_or_too_large,  // 80-8F
    continuation_any | overlong_3 | too_large,                // 90-9F
    continuation_any | too_large | surrogate,                 // A0-AF
    continuation_any | too_large | surrogate,                 // B0-BF
    too_short, too_short, too_short, too_short,
};

// A block minus these (saturating) is non-zero where a byte at or above
// EF, DF or BF, 3, 2 or 1 places before the block's end, opens a sequence
// that the end cuts short. (The NEON blocks take the last 16.)
alignas(32) inline constexpr uint8_t tail_maxima[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF,
};

}  // namespace utf8_check

#if defined(KORVEL_AVX2)

namespace utf8_check {

#define KORVEL_TARGET_AVX2 __attribute__((target("avx2")))

KORVEL_TARGET_AVX2 inline __m256i table_avx2(const uint8_t (&table)[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// `input` moved up by N bytes, the last N bytes of `previous` below it.
template <int N>
KORVEL_TARGET_AVX2 inline __m256i earlier_avx2(__m256i input, __m256i previous) {
    return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - N);
}

// The tables, and the blocks so far: errors found, and the last block's
// bytes and unfinished sequence.
struct Avx2Blocks {
    __m256i first_high, first_low, second_high, low_nibble, third_lead, fourth_lead, tail_maxima;
    __m256i errors, previous, previous_incomplete;

    KORVEL_TARGET_AVX2 Avx2Blocks()
        : first_high(table_avx2(utf8_check::first_high)),
          first_low(table_avx2(utf8_check::first_low)),
          second_high(table_avx2(utf8_check::second_high)),
          low_nibble(_mm256_set1_epi8(0x0F)),
          third_lead(_mm256_set1_epi8(static_cast<char>(0xE0 - 0x80))),
          fourth_lead(_mm256_set1_epi8(static_cast<char>(0xF0 - 0x80))),
          tail_maxima(_mm256_load_si256(reinterpret_cast<const __m256i*>(utf8_check::tail_maxima))),
          errors(_mm256_setzero_si256()),
          previous(_mm256_setzero_si256()),
          previous_incomplete(_mm256_setzero_si256()) {}

    KORVEL_TARGET_AVX2 void add(__m256i input) {
        if (_mm256_movemask_epi8(input) == 0) {
            // ASCII: only a sequence that it cuts short can be wrong.
            errors = _mm256_or_si256(errors, previous_incomplete);
            previous_incomplete = _mm256_setzero_si256();
        } else {
            errors = _mm256_or_si256(errors, block_errors(input));
            previous_incomplete = _mm256_subs_epu8(input, tail_maxima);
        }
        previous = input;
    }

    KORVEL_TARGET_AVX2 bool well_formed() const {
        __m256i all = _mm256_or_si256(errors, previous_incomplete);
        return _mm256_testz_si256(all, all) != 0;
    }

    // Non-zero where a pair or a long sequence of the block is ill-formed.
    KORVEL_TARGET_AVX2 __m256i block_errors(__m256i input) const {
        __m256i before = earlier_avx2<1>(input, previous);
        __m256i classes = _mm256_and_si256(
            _mm256_and_si256(
                _mm256_shuffle_epi8(first_high, _mm256_and_si256(_mm256_srli_epi16(before, 4), low_nibble)),
                _mm256_shuffle_epi8(first_low, _mm256_and_si256(before, low_nibble))),
            _mm256_shuffle_epi8(second_high, _mm256_and_si256(_mm256_srli_epi16(input, 4), low_nibble)));
        // Bit 7 where a lead byte two or three places back asks for a
        // continuation here: exactly where two continuations are allowed.
        __m256i must_continue = _mm256_and_si256(
            _mm256_or_si256(_mm256_subs_epu8(earlier_avx2<2>(input, previous), third_lead),
                            _mm256_subs_epu8(earlier_avx2<3>(input, previous), fourth_lead)),
            _mm256_set1_epi8(static_cast<char>(0x80)));
        return _mm256_xor_si256(classes, must_continue);
    }
};

KORVEL_TARGET_AVX2 inline bool well_formed_avx2(const unsigned char* bytes, size_t length) {
    Avx2Blocks blocks;
    size_t k = 0;
    for (; length - k >= 32; k += 32) blocks.add(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + k)));
    if (k < length) {
        // The last bytes, followed by zeros (ASCII), so that a sequence the
        // end cuts short is found like one cut short by ASCII.
        alignas(32) unsigned char last[32] = {};
        std::memcpy(last, bytes + k, length - k);
        blocks.add(_mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
    }
    return blocks.well_formed();
}

}  // namespace utf8_check

#endif

#if defined(KORVEL_NEON)

namespace utf8_check {

template <int N>
inline uint8x16_t earlier_neon(uint8x16_t input, uint8x16_t previous) {
    return vextq_u8(previous, input, 16 - N);
}

// (Set in the constructor: some compilers' NEON loads are statement
// expressions, which a default member initializer cannot hold.)
struct NeonBlocks {
    uint8x16_t first_high_table, first_low_table, second_high_table, tail_maxima;
    uint8x16_t errors, previous, previous_incomplete;

    NeonBlocks() {
        first_high_table = vld1q_u8(first_high);
        first_low_table = vld1q_u8(first_low);
        second_high_table = vld1q_u8(second_high);
        tail_maxima = vld1q_u8(utf8_check::tail_maxima + 16);
        errors = previous = previous_incomplete = vdupq_n_u8(0);
    }

    void add(uint8x16_t input) {
        if (vmaxvq_u8(input) < 0x80) {
            errors = vorrq_u8(errors, previous_incomplete);
            previous_incomplete = vdupq_n_u8(0);
        } else {
            const uint8x16_t low_nibble = vdupq_n_u8(0x0F);
            uint8x16_t before = earlier_neon<1>(input, previous);
            uint8x16_t classes = vandq_u8(vandq_u8(vqtbl1q_u8(first_high_table, vshrq_n_u8(before, 4)),
                                                   vqtbl1q_u8(first_low_table, vandq_u8(before, low_nibble))),
                                          vqtbl1q_u8(second_high_table, vshrq_n_u8(input, 4)));
            uint8x16_t must_continue =
                vandq_u8(vorrq_u8(vqsubq_u8(earlier_neon<2>(input, previous), vdupq_n_u8(0xE0 - 0x80)),
                                  vqsubq_u8(earlier_neon<3>(input, previous), vdupq_n_u8(0xF0 - 0x80))),
                         vdupq_n_u8(0x80));
            errors = vorrq_u8(errors, veorq_u8(classes, must_continue));
            previous_incomplete = vqsubq_u8(input, tail_maxima);
        }
        previous = input;
    }

    bool well_formed() const { return vmaxvq_u8(vorrq_u8(errors, previous_incomplete)) == 0; }
};

inline bool well_formed_neon(const unsigned char* bytes, size_t length) {
    NeonBlocks blocks;
    size_t k = 0;
    for (; length - k >= 16; k += 16) blocks.add(vld1q_u8(bytes + k));
    if (k < length) {
        uint8_t last[16] = {};
        std::memcpy(last, bytes + k, length - k);
        blocks.add(vld1q_u8(last));
    }
    return blocks.well_formed();
}

}  // namespace utf8_check

#endif

}  // namespace korvel
