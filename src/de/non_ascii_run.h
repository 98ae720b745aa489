// The decoder's way through non-ASCII string content: UTF-8 not yet
// checked, decoded into two-byte units and checked as it goes. Free of
// Python so that the C++ tests can check it alone.
#pragma once

#include "../byte_order.h"
#include "../utf8_decode.h"

#include <cstddef>
#include <cstdint>

namespace korvel {

// Decodes characters from p[i] up to the next ASCII byte (at least one
// character) into two-byte units, checking each, and ORs them into
// `bits` (above 0xFF when one is beyond Latin-1); false, with i and count
// at the character, when one is ill-formed or beyond the Basic
// Multilingual Plane.
inline __attribute__((always_inline)) bool decode_non_ascii_run(const unsigned char* p, size_t length, size_t& i,
                                                                uint16_t* units, size_t& count, unsigned& bits) {
    for (;;) {
        // Whole words first (see utf8_words); a word with an overlong form
        // or a surrogate is left to the checks of one character below.
        while (length - i >= 8) {
            uint64_t word = load_le64(p + i);
            if (p[i] < 0xE0) {
                if (!utf8_words::four_two_byte(word)) break;
                uint64_t lanes = utf8_words::four_two_byte_code_points(word);
                // Every unit at least 0x80: bit 15 of each lane set by adding.
                uint64_t high = (lanes & 0x0780078007800780ULL) + 0x7F807F807F807F80ULL;
                if ((high & 0x8000800080008000ULL) != 0x8000800080008000ULL) break;
                store_lanes16(units + count, lanes);
                bits |= static_cast<unsigned>((lanes | lanes >> 16 | lanes >> 32 | lanes >> 48) & 0xFFFF);
                count += 4;
                i += 8;
            } else {
                if (!utf8_words::two_three_byte(word)) break;
                unsigned a = utf8_words::three_byte_code_point(word, 0);
                unsigned b = utf8_words::three_byte_code_point(word, 3);
                if ((a < 0x800) | (b < 0x800) | ((a & 0xF800) == 0xD800) | ((b & 0xF800) == 0xD800)) break;
                units[count] = static_cast<uint16_t>(a);
                units[count + 1] = static_cast<uint16_t>(b);
                count += 2;
                i += 6;
                bits |= a | b;
            }
            if (i == length || p[i] < 0x80) return true;
        }
        // Then one character, checked.
        unsigned first = p[i];
        unsigned code_point;
        if (first < 0x80) {
            code_point = first;
            i += 1;
        } else if (first < 0xE0) {
            // Two bytes: U+0080 to U+07FF (C0 and C1 would be overlong).
            if (first < 0xC2 || length - i < 2 || (p[i + 1] & 0xC0) != 0x80) return false;
            code_point = ((first & 0x1F) << 6) | (p[i + 1] & 0x3F);
            i += 2;
        } else if (first < 0xF0) {
            // Three bytes: U+0800 to U+FFFF, surrogates excluded.
            if (length - i < 3 || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
            code_point = ((first & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
            if (code_point < 0x800 || (code_point >= 0xD800 && code_point <= 0xDFFF)) return false;
            i += 3;
        } else {
            return false;  // four bytes, or ill-formed
        }
        bits |= code_point;
        units[count++] = static_cast<uint16_t>(code_point);
        if (i == length || p[i] < 0x80) return true;
    }
}

}  // namespace korvel
