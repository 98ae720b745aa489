// Well-formed UTF-8, as Unicode defines it: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF.
#pragma once

#include "parse_error.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvel {

// Checks `length` bytes. Returns true when all are well formed; otherwise
// fills `error` with the well-formed prefix and the length of the maximal
// ill-formed subsequence after it (0 when the bytes end inside a sequence).
inline bool validate_utf8(const unsigned char* bytes, size_t length, Utf8Error& error) {
    size_t i = 0;
    while (i < length) {
        // Runs of ASCII go eight bytes at a time.
        while (length - i >= 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if (word & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i == length) break;
        unsigned char first = bytes[i];
        if (first < 0x80) {
            i++;
            continue;
        }
        size_t start = i;
        auto ill_formed = [&](unsigned bad_length) {
            error = {start, bad_length};
            return false;
        };
        // The second byte's range depends on the first; later bytes are
        // plain continuation bytes (0x80 to 0xBF).
        unsigned char low = 0x80, high = 0xBF;
        size_t width;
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
            return ill_formed(1);
        }
        for (size_t k = 1; k < width; k++) {
            if (start + k >= length) return ill_formed(0);
            unsigned char byte = bytes[start + k];
            bool ok = k == 1 ? (byte >= low && byte <= high) : (byte >= 0x80 && byte <= 0xBF);
            if (!ok) return ill_formed(static_cast<unsigned>(k));
        }
        i = start + width;
    }
    return true;
}

}  // namespace korvel
