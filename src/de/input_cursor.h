// The decoder's view of its input: the next unread byte and the end.
#pragma once

#include "../python.h"

#include <cstddef>
#include <cstdint>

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
        while (current != end && is_whitespace(*current)) current++;
    }
};

}  // namespace korvel
