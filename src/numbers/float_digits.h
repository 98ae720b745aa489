// The 17 digits of a padded decimal as text, and their placement around a
// decimal point. Free of Python so that the C++ tests can check it alone.
#pragma once

#include "../simd/target.h"

#include "../byte_order.h"
#include "decimal_form.h"
#include "digits.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(KORVEL_SSE2)
#include <emmintrin.h>
#endif

namespace korvel {

// The first 16 digits in a vector and the 17th alone, each in a fixed
// place whatever the number of significant digits (16 and 17 alternate in
// data). They are stored with 16-byte stores and never read back (a load
// of fresh bytes that spans several stores stalls the processor).
class FloatDigits {
public:
    explicit FloatDigits(PaddedDecimal decimal) : last_(decimal.last) {
        uint64_t high = decimal.first16 / 100000000;
#if defined(KORVEL_SSE2)
        // high << 32 | low at once.
        first16_ = sixteen_digits(decimal.first16 + high * ((uint64_t{1} << 32) - 100000000));
#else
        uint64_t low = decimal.first16 - high * 100000000;
        uint64_t high_text = eight_digits(static_cast<uint32_t>(high));
        uint64_t low_text = eight_digits(static_cast<uint32_t>(low));
        store_le64(first16_, high_text);
        store_le64(first16_ + 8, low_text);
#endif
    }

    // The place of the last significant digit, 0 to 16 (the digits after
    // it are padding zeros).
    ptrdiff_t last_significant() const {
#if defined(KORVEL_SSE2)
        unsigned zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(first16_, _mm_set1_epi8('0'))));
#else
        unsigned zeros = 0;
        for (int i = 0; i < 16; i++) zeros |= static_cast<unsigned>(first16_[i] == '0') << i;
#endif
        // Bit 16 set when the 17th digit is not 0 (0xFFFF + last), else
        // one bit for each of the first 16 digits that is not 0: the
        // highest is the last significant digit (the first is not 0).
        uint64_t nonzero = (0xFFFF + last_) ^ zeros;
        return 63 ^ __builtin_clzll(nonzero);
    }

    // Stores the 17 digits at `p`.
    void put(char* p) const {
#if defined(KORVEL_SSE2)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), first16_);
#else
        std::memcpy(p, first16_, 16);
#endif
        p[16] = static_cast<char>('0' + last_);
    }

    // Stores the first `point` (1 to 16) digits, '.', and the others at
    // `p`: 18 bytes.
    void put_with_point(char* p, ptrdiff_t point) const {
#if defined(KORVEL_SSE2)
        // Windows into a constant row pick, by `point`, the bytes before
        // the point (0xFF in the row's first half), and put '.' at it:
        // digits are above '.', so the minimum with 0xFF bytes and one '.'
        // (the second half) leaves only that '.'.
        alignas(64) static constexpr unsigned char rows[64] = {
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
            0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
            '.',  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const unsigned char* window = rows + 16 - point;
        auto load = [](const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
        // Bytes after the point are the digits moved up by one, with the
        // point: stored first at p + 1 (which also places the 16th digit,
        // or the point after 16 digits), then overwritten below byte 16 by
        // the same moved up in the register, the first digits kept.
        __m128i after = _mm_min_epu8(first16_, load(window + 33));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 1), after);
        __m128i moved = _mm_slli_si128(after, 1);
        __m128i text = _mm_xor_si128(_mm_and_si128(_mm_xor_si128(first16_, moved), load(window)), moved);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), text);
#else
        std::memcpy(p, first16_, static_cast<size_t>(point));
        p[point] = '.';
        std::memcpy(p + point + 1, first16_ + point, static_cast<size_t>(16 - point));
#endif
        p[17] = static_cast<char>('0' + last_);
    }

private:
#if defined(KORVEL_SSE2)
    __m128i first16_;
#else
    char first16_[16];
#endif
    uint64_t last_;  // the 17th digit's value
};

}  // namespace korvel
