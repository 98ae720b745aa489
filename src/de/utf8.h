// Well-formed UTF-8, as Unicode defines it: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF.
#pragma once

#include "../simd/cpu_features.h"
#include "../simd/utf8_check.h"
#include "../compiler.h"
#include "utf8_error.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvel {

// Checks the sequence that starts with the non-ASCII byte p[0], given
// `available` bytes. Returns its width (2 to 4), or 0 when it is ill-formed,
// with `bad_length` the length of its maximal ill-formed part (1 to 3), or 0
// when the bytes end inside the sequence.
KORVEL_INLINE unsigned utf8_sequence_width(const unsigned char* p, size_t available, unsigned& bad_length) {
    unsigned char first = p[0];
    // The second byte's range depends on the first; later bytes are plain
    // continuation bytes (0x80 to 0xBF).
    unsigned char low = 0x80, high = 0xBF;
    unsigned width;
    if (first >= 0xC2 && first <= 0xDF) {
        width = 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
        width = 3;
        if (first == 0xE0) low = 0xA0;
        if (first == 0xED) high = 0x9F;
    } else if (first >= 0xF0 && first <= 0xF4) {
        width = 4;
        if (first == 0xF0) low = 0x90;
        if (first == 0xF4) high = 0x8F;
    } else {
        bad_length = 1;
        return 0;
    }
    for (unsigned k = 1; k < width; k++) {
        if (k >= available) {
            bad_length = 0;
            return 0;
        }
        unsigned char byte = p[k];
        bool ok = k == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
        if (!ok) {
            bad_length = k;
            return 0;
        }
    }
    return width;
}

// Checks `length` bytes. Returns true when all are well formed; otherwise
// fills `error` with the well-formed prefix and the length of the maximal
// ill-formed subsequence after it (0 when the bytes end inside a sequence).
inline bool validate_utf8(const unsigned char* bytes, size_t length, Utf8Error& error) {
    size_t i = 0;
    while (i < length) {
        // Runs of ASCII go eight bytes at a time (only the high bits count:
        // words in either byte order).
        while (length - i >= 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i == length) break;
        if (bytes[i] < 0x80) {
            i++;
            continue;
        }
        unsigned bad_length;
        unsigned width = utf8_sequence_width(bytes + i, length - i, bad_length);
        if (width == 0) {
            error = {i, bad_length};
            return false;
        }
        i += width;
    }
    return true;
}

// Whether `length` bytes are well-formed UTF-8, by the widest vector check
// the CPU has; the scalar check above locates a failure.
inline bool utf8_well_formed(const unsigned char* bytes, size_t length) {
#if defined(KORVEL_AVX2)
    if (KORVEL_LIKELY(cpu_has_avx2)) return utf8_check::well_formed_avx2(bytes, length);
#elif defined(KORVEL_NEON)
    return utf8_check::well_formed_neon(bytes, length);
#endif
    Utf8Error ignored;
    return validate_utf8(bytes, length, ignored);
}

}  // namespace korvel
