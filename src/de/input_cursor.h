// The decoder's view of its input: the next unread byte and the end.
#pragma once

#include "../simd/target.h"

#include "../compiler.h"

#include <cstddef>
#include <cstdint>

#if defined(KORVEL_SSE2)
#include <emmintrin.h>
#endif
#if defined(KORVEL_NEON)
#include "../simd/neon_mask.h"
#endif

namespace korvel {

struct InputCursor {
    const unsigned char* begin;
    const unsigned char* current;
    const unsigned char* end;

    InputCursor(const char* bytes, size_t length)
        : begin(reinterpret_cast<const unsigned char*>(bytes)),
          current(begin),
          end(begin + length) {}

    // Bytes consumed so far: the input location of a failure found now.
    size_t offset() const { return static_cast<size_t>(current - begin); }
    size_t remaining() const { return static_cast<size_t>(end - current); }
    bool at_end() const { return current == end; }
    unsigned char peek() const { return *current; }
    unsigned char take() { return *current++; }
    void advance(size_t n) { current += n; }

    // Space, tab, line feed and carriage return: byte - 9 is at most 23 and
    // its bit is set in 0x800013.
    static KORVEL_INLINE bool is_whitespace(unsigned char byte) {
        unsigned shifted = static_cast<unsigned>(byte) - 9u;
        return shifted <= 23u && ((0x800013u >> shifted) & 1u) != 0;
    }

    KORVEL_INLINE void skip_whitespace() {
        // Most tokens follow each other directly or after one space.
        if (KORVEL_LIKELY(current == end || *current > ' ')) return;
        // The space after a colon in indented text, without a call.
        if (*current == ' ' && end - current > 1 && current[1] > ' ') {
            current++;
            return;
        }
        skip_whitespace_run();
    }

private:
    // Called on a byte up to 0x20. A single space (after a colon) ends at
    // once; indentation comes in runs of spaces, passed over 16 at a time.
    KORVEL_NOINLINE void skip_whitespace_run() {
        while (is_whitespace(*current)) {
            current++;
            if (current == end || *current > ' ') return;
#if defined(KORVEL_SSE2)
            while (end - current >= 16) {
                __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current));
                unsigned spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(' '))));
                if (spaces != 0xFFFF) {
                    current += __builtin_ctz(~spaces);
                    break;
                }
                current += 16;
            }
            if (current == end) return;
#elif defined(KORVEL_NEON)
            while (end - current >= 16) {
                uint64_t others = neon_nibble_mask(vmvnq_u8(vceqq_u8(vld1q_u8(current), vdupq_n_u8(' '))));
                if (others != 0) {
                    current += neon_first_byte(others);
                    break;
                }
                current += 16;
            }
            if (current == end) return;
#endif
        }
    }
};

}  // namespace korvel
