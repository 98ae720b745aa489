// The plain values, which most of a document is: the exact str (compact
// ASCII), int (within 64 bits) and float types, None, True and False. One
// writer for all of them, out of line, so that its conversions have the
// registers to themselves and the traversal loop keeps its own.
#pragma once

#include "../byte_order.h"
#include "../python.h"
#include "cycle_path.h"
#include "write_str.h"
#include "write_float.h"
#include "write_int.h"

#include <cstring>

namespace korvel {

// The room a plain value other than a str may take, with what closes its
// container after it: the traversal makes it before every value.
inline constexpr size_t fixed_room = 48;
static_assert(fixed_room >= float_room + 2 && fixed_room >= int_room + 2);

// The bytes of a text of up to 8 bytes as a word that store_le64 puts in
// memory in their order.
template <size_t N>
constexpr uint64_t token_word(const char (&text)[N]) {
    uint64_t word = 0;
    for (size_t i = 0; i + 1 < N; i++) word |= static_cast<uint64_t>(static_cast<unsigned char>(text[i])) << (8 * i);
    return word;
}

// A fixed token of up to 7 bytes, stored as one word (the room has 8
// bytes); returns its end.
template <size_t N>
KORVEL_INLINE char* put_token(char* p, const char (&text)[N]) {
    static_assert(N <= 8);
    store_le64(p, token_word(text));
    return p + N - 1;
}

// Writes `value` and a ',' at `p` (with fixed_room bytes of room up to
// `limit`) when it is plain, lent or held: it runs no Python code and
// touches nothing but the value. Returns the end; NULL (nothing written)
// for any other value, and for a str whose worst case does not fit before
// `limit`, a float that is not finite and an int beyond 64 bits: the
// traversal handles those.
[[nodiscard]] KORVEL_INLINE char* write_plain(char* p, char* limit, PyObject* value);

KORVEL_INLINE char* write_plain(char* p, char* limit, PyObject* value) {
    // The most common first.
    PyTypeObject* type = Py_TYPE(value);
    if (type == &PyUnicode_Type) {
        size_t length;
        const char* text = compact_ascii(value, length);
        if (KORVEL_UNLIKELY(text == nullptr) ||
            KORVEL_UNLIKELY(static_cast<size_t>(limit - p) < room_for_escaped(length) + quoted_extra)) {
            return nullptr;
        }
        return put_quoted(p, text, length, ',');
    }
    if (type == &PyLong_Type) {
        if (KORVEL_LIKELY(is_compact_int(value))) return put_compact_int(p, value, ',');
        return put_wide_int(p, value, ',');
    }
    if (type == &PyFloat_Type) return put_float(p, PyFloat_AS_DOUBLE(value));
    if (value == Py_None) return put_token(p, "null,");
    if (type == &PyBool_Type) return value == Py_True ? put_token(p, "true,") : put_token(p, "false,");
    return nullptr;
}

}  // namespace korvel
