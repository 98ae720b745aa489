// A str (or subclass, read from its stored characters) as a JSON string:
// its UTF-8 bytes between quotation marks, escaping only '"', '\' and the
// bytes below 0x20.
#pragma once

#include "../simd/special_byte_scanner.h"
#include "encoder_state.h"

namespace korvel {

// What a byte becomes inside a string: 0 unchanged, 2 a backslash pair,
// 6 a \u00XX escape.
struct EscapeTable {
    uint8_t width[256];
    constexpr EscapeTable() : width() {
        for (int byte = 0; byte < 0x20; byte++) width[byte] = 6;
        width['"'] = 2;
        width['\\'] = 2;
    }
};
inline constexpr EscapeTable escape_table{};

// The bytes after the scanner's plain prefix, one at a time.
[[nodiscard]] inline bool write_str_tail(EncoderState& state, const unsigned char* bytes, size_t n) {
    static constexpr char hex[] = "0123456789abcdef";
    for (size_t i = 0; i < n; i++) {
        unsigned char byte = bytes[i];
        switch (escape_table.width[byte]) {
            case 0:
                if (!state.push_byte(static_cast<char>(byte))) return false;
                break;
            case 2:
                if (!state.reserve(2)) return false;
                state.output.put('\\');
                state.output.put(static_cast<char>(byte));
                break;
            default: {
                if (!state.reserve(6)) return false;
                const char escape[6] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
                state.output.put(escape, 6);
                break;
            }
        }
    }
    return true;
}

[[nodiscard]] KORVEL_INLINE bool write_str(EncoderState& state, PyObject* s) {
    const char* bytes;
    Py_ssize_t length;
    if (PyUnicode_IS_COMPACT_ASCII(s)) {
        // ASCII text is its own UTF-8 form.
        bytes = static_cast<const char*>(PyUnicode_DATA(s));
        length = PyUnicode_GET_LENGTH(s);
    } else {
        bytes = PyUnicode_AsUTF8AndSize(s, &length);
        if (bytes == nullptr) return state.fail_raised();
    }
    size_t n = static_cast<size_t>(length);
    if (!state.reserve(n + 2)) return false;
    state.output.put('"');
    size_t plain = SpecialByteScanner::plain_prefix_length(bytes, n);
    state.output.put(bytes, plain);
    if (plain != n && !write_str_tail(state, reinterpret_cast<const unsigned char*>(bytes) + plain, n - plain)) {
        return false;
    }
    return state.push_byte('"');
}

}  // namespace korvel
