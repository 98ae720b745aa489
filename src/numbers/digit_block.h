// Runs of ASCII digits, sixteen bytes at a time: how long a run is, and the
// number it writes. Callers guarantee that the sixteen bytes looked at are
// readable, so neither function tests a bound.
#pragma once

#include "../byte_order.h"
#include "../simd/target.h"

#include <cstdint>

#if defined(KORVEL_SSE2)
#include <emmintrin.h>
#endif
#if defined(KORVEL_NEON)
#include <arm_neon.h>
#endif

namespace korvel {

namespace digit_block {

// The number written by eight ASCII digits, the first in the lowest byte
// (as load_le64 puts it).
inline uint64_t eight_digits(uint64_t chunk) {
    chunk -= 0x3030303030303030ULL;
    // Pairs of digits, then quads, then the eight-digit number.
    chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFULL;
    chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFULL;
    return (chunk & 0xFFFFFFFF) * 10000 + (chunk >> 32);
}

// Nonzero in the bytes of `chunk` that are not digits (and possibly in
// bytes after the first of them: a carry out of it only disturbs those).
inline uint64_t non_digits(uint64_t chunk) {
    // A digit byte (0x30 to 0x39) has high nibble 3 before and after adding 6.
    uint64_t check = (chunk & 0xF0F0F0F0F0F0F0F0ULL) | (((chunk + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4);
    return check ^ 0x3333333333333333ULL;
}

// The value of the last `count` digits (1 to 8) of the eight bytes before
// `end`, the bytes before them read as zeros.
inline uint64_t digits_ending_at(const unsigned char* end, unsigned count) {
    uint64_t chunk = load_le64(end - 8);
    // The bytes to replace are the low ones; 8 digits replace none.
    uint64_t junk = (uint64_t{1} << (8 * (8 - count))) - 1;
    return eight_digits((chunk & ~junk) | (0x3030303030303030ULL & junk));
}

// Sixteen 0x00 then 0xFF: sixteen bytes from offset n keep the last n of a
// block (all of it for n from 16 to 32).
alignas(64) inline constexpr unsigned char tail_masks[48] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace digit_block

#if !defined(KORVEL_SSE2) && !defined(KORVEL_NEON)
namespace digit_block {

// One bit for each byte's high bit, the first byte's lowest.
inline uint32_t gather_high_bits(uint64_t flags) {
    return static_cast<uint32_t>(((flags >> 7) * 0x0102040810204080ULL) >> 56);
}

}  // namespace digit_block
#endif

// Which of the 16 bytes at p are digits: bit i for p[i].
inline uint32_t digit_bits(const unsigned char* p) {
#if defined(KORVEL_SSE2)
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // byte - '0' + 0x80 is below 0x80 + 10 as a signed byte only for digits.
    __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(block, _mm_set1_epi8(0x50)), _mm_set1_epi8(static_cast<char>(0x8A)));
    return static_cast<uint32_t>(_mm_movemask_epi8(digit));
#elif defined(KORVEL_NEON)
    uint8x16_t block = vld1q_u8(p);
    uint8x16_t digit = vcltq_u8(vsubq_u8(block, vdupq_n_u8('0')), vdupq_n_u8(10));
    // One bit a byte: each half's flags weighted by position and summed.
    static constexpr uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t bits = vandq_u8(digit, vld1q_u8(weights));
    return static_cast<uint32_t>(vaddv_u8(vget_low_u8(bits))) | static_cast<uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8;
#else
    using namespace digit_block;
    uint32_t bits = 0;
    for (int half = 0; half < 2; half++) {
        uint64_t word = load_le64(p + 8 * half);
        uint64_t low = word & 0x7F7F7F7F7F7F7F7FULL;
        // At least '0' and below ':' among bytes under 0x80; no carry
        // crosses a byte.
        uint64_t digit = (low + 0x5050505050505050ULL) & ~(low + 0x4646464646464646ULL) & ~word & 0x8080808080808080ULL;
        bits |= gather_high_bits(digit) << (8 * half);
    }
    return bits;
#endif
}

// The number written by the `count` digits (1 to 32) just before `end`, or
// by the last sixteen of them when there are more; the sixteen bytes before
// `end` are readable.
inline uint64_t digits_value(const unsigned char* end, unsigned count) {
    using namespace digit_block;
#if defined(KORVEL_SSE2)
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail_masks + count));
    // One digit value a byte, leading zeros in place of the bytes before.
    __m128i digits = _mm_and_si128(_mm_sub_epi8(block, _mm_set1_epi8('0')), keep);
    // One digit a 16-bit lane, then pairs of digits in 32-bit lanes (the
    // first is the more significant), four digits in 16-bit lanes, eight in
    // 32-bit lanes.
    __m128i zero = _mm_setzero_si128();
    __m128i pair_weights = _mm_set_epi16(1, 10, 1, 10, 1, 10, 1, 10);
    __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), pair_weights),
                                    _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), pair_weights));
    __m128i quads = _mm_madd_epi16(pairs, _mm_set_epi16(1, 100, 1, 100, 1, 100, 1, 100));
    __m128i packed = _mm_packs_epi32(quads, quads);
    __m128i eights = _mm_madd_epi16(packed, _mm_set_epi16(1, 10000, 1, 10000, 1, 10000, 1, 10000));
    uint64_t both = static_cast<uint64_t>(_mm_cvtsi128_si64(eights));
    return (both & 0xFFFFFFFF) * 100000000 + (both >> 32);
#else
    if (count <= 8) return digits_ending_at(end, count);
    if (count > 16) count = 16;
    return digits_ending_at(end - 8, count - 8) * 100000000 + eight_digits(load_le64(end - 8));
#endif
}

}  // namespace korvel
