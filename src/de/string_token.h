// The grammar of a string token, shared by the building reader (which
// makes a str) and the validating reader (which only checks). Both are
// entered just after the opening quotation mark and leave the cursor just
// after the closing one, or where the failure was found.
#pragma once

#include "../memory.h"
#include "../simd/special_byte_scanner.h"
#include "input_cursor.h"
#include "parse_error.h"
#include "utf8.h"

namespace korvel {

namespace string_token {

// The content of a token with escapes is rebuilt here: short ones on the
// stack, longer ones in a block that grows to at least scratch_minimum.
using Scratch = PyMemArray<char, 256>;
inline constexpr size_t scratch_minimum = 8;

inline int hex_value(unsigned char byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    unsigned char lower = byte | 0x20;
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

// Four bytes that are well-formed UTF-8 on their own.
inline bool four_bytes_well_formed(const unsigned char* bytes) {
    Utf8Error ignored;
    return validate_utf8(bytes, 4, ignored);
}

// Reads the four bytes after a `u`; the cursor stands just after the `u`.
inline bool read_code_unit(InputCursor& cursor, ParseFailure& failure, unsigned& unit) {
    if (cursor.remaining() < 4) return failure.fail(ParseErrorKind::UnexpectedEof);
    if (!four_bytes_well_formed(cursor.current)) return failure.fail(ParseErrorKind::InvalidUtf8);
    const unsigned char* digits = cursor.current;
    cursor.advance(4);
    unit = 0;
    for (int i = 0; i < 4; i++) {
        int value = hex_value(digits[i]);
        if (value < 0) return failure.fail(ParseErrorKind::InvalidEscape);
        unit = unit * 16 + static_cast<unsigned>(value);
    }
    return true;
}

inline bool out_of_memory(ParseFailure& failure) {
    PyErr_NoMemory();
    return failure.fail_python();
}

inline bool append_code_point(Scratch& scratch, unsigned code_point, ParseFailure& failure,
                              bool& non_ascii) {
    if (!scratch.reserve_more(4, scratch_minimum)) return out_of_memory(failure);
    non_ascii |= code_point >= 0x80;
    if (code_point < 0x80) {
        scratch.push_unchecked(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        scratch.push_unchecked(static_cast<char>(0xC0 | (code_point >> 6)));
        scratch.push_unchecked(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        scratch.push_unchecked(static_cast<char>(0xE0 | (code_point >> 12)));
        scratch.push_unchecked(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        scratch.push_unchecked(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        scratch.push_unchecked(static_cast<char>(0xF0 | (code_point >> 18)));
        scratch.push_unchecked(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        scratch.push_unchecked(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        scratch.push_unchecked(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
    return true;
}

// One escape; the backslash has been consumed.
inline bool read_escape(InputCursor& cursor, ParseFailure& failure, Scratch& scratch, bool& non_ascii) {
    if (cursor.at_end()) return failure.fail(ParseErrorKind::UnexpectedEof);
    unsigned char letter = cursor.take();
    char replacement;
    switch (letter) {
        case '"': replacement = '"'; break;
        case '\\': replacement = '\\'; break;
        case '/': replacement = '/'; break;
        case 'b': replacement = '\b'; break;
        case 'f': replacement = '\f'; break;
        case 'n': replacement = '\n'; break;
        case 'r': replacement = '\r'; break;
        case 't': replacement = '\t'; break;
        case 'u': {
            unsigned unit;
            if (!read_code_unit(cursor, failure, unit)) return false;
            if (unit < 0xD800 || unit > 0xDFFF) return append_code_point(scratch, unit, failure, non_ascii);
            // A low surrogate cannot come first.
            if (unit >= 0xDC00) return failure.fail(ParseErrorKind::InvalidEscape);
            // A high surrogate needs a low one in the very next escape.
            if (cursor.remaining() < 2 || cursor.current[0] != '\\' || cursor.current[1] != 'u') {
                return failure.fail(ParseErrorKind::InvalidEscape);
            }
            cursor.advance(2);
            unsigned low;
            if (!read_code_unit(cursor, failure, low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return failure.fail(ParseErrorKind::InvalidEscape);
            return append_code_point(scratch, 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00), failure,
                                     non_ascii);
        }
        default:
            return failure.fail(ParseErrorKind::InvalidEscape);
    }
    if (!scratch.push(replacement, scratch_minimum)) return out_of_memory(failure);
    return true;
}

}  // namespace string_token

// The rest of a token whose content has an escape; the cursor stands on
// the first backslash, `start` is where the content began. The content is
// rebuilt in a scratch buffer that starts with exactly the bytes before the
// backslash; each byte that needs attention is consumed before it is
// examined. Out of line, so that the common token's path keeps a small
// frame.
template <class Mode>
KORVEL_NOINLINE bool read_escaped_string(InputCursor& cursor, ParseFailure& failure, typename Mode::Value& value,
                                         const unsigned char* start, bool non_ascii) {
    using namespace string_token;
    Scratch scratch;
    size_t prefix = static_cast<size_t>(cursor.current - start);
    if (prefix != 0) {
        if (!scratch.set_capacity(prefix)) return out_of_memory(failure);
        scratch.append_unchecked(reinterpret_cast<const char*>(start), prefix);
    }
    cursor.advance(1);
    for (;;) {
        if (!read_escape(cursor, failure, scratch, non_ascii)) return false;
        // The plain run up to the next byte that needs attention, in one copy.
        bool run_non_ascii;
        size_t run = SpecialByteScanner::first_special_byte(reinterpret_cast<const char*>(cursor.current),
                                                            cursor.remaining(), run_non_ascii);
        if (run != 0) {
            if (!scratch.reserve_more(run, scratch_minimum)) return out_of_memory(failure);
            scratch.append_unchecked(reinterpret_cast<const char*>(cursor.current), run);
            cursor.advance(run);
            non_ascii |= run_non_ascii;
        }
        if (cursor.at_end()) return failure.fail(ParseErrorKind::UnexpectedEof);
        unsigned char byte = cursor.take();
        if (byte == '"') return Mode::finish(scratch.data(), scratch.size(), !non_ascii, failure, value);
        if (byte != '\\') return failure.fail(ParseErrorKind::ControlCharacter);
    }
}

// Mode provides `Value` and `finish(content, length, ascii, failure, value)`,
// which turns the finished content into the token's value; `ascii` tells
// that no byte of the content is 0x80 or above.
template <class Mode>
bool read_string_token(InputCursor& cursor, ParseFailure& failure, typename Mode::Value& value) {
    const unsigned char* start = cursor.current;
    // The scanner goes straight to the first byte that needs attention;
    // most tokens end there.
    bool non_ascii;
    cursor.advance(SpecialByteScanner::first_special_byte(reinterpret_cast<const char*>(start), cursor.remaining(),
                                                          non_ascii));
    if (KORVEL_UNLIKELY(cursor.at_end())) return failure.fail(ParseErrorKind::UnexpectedEof);
    unsigned char byte = cursor.peek();
    if (KORVEL_LIKELY(byte == '"')) {
        size_t length = static_cast<size_t>(cursor.current - start);
        cursor.advance(1);
        return Mode::finish(reinterpret_cast<const char*>(start), length, !non_ascii, failure, value);
    }
    if (byte != '\\') return failure.fail(ParseErrorKind::ControlCharacter);
    return read_escaped_string<Mode>(cursor, failure, value, start, non_ascii);
}

}  // namespace korvel
