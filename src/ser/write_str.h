// A str (or subclass, read from its stored characters) as a JSON string:
// its UTF-8 bytes between quotation marks, escaping only '"', '\' and the
// bytes below 0x20, then a trailing byte (',' after a value, ':' after a
// key). The traversal writes the common str, compact ASCII, itself with
// put_quoted; the others come here.
#pragma once

#include "encoder_state.h"
#include "escape.h"
#include "transcode.h"

namespace korvel {

// The bytes a quoted text takes beyond its escaped form: the quotation
// marks and the trailing byte.
inline constexpr size_t quoted_extra = 3;

// Writes the quoted text of `n` bytes and `trail` at `p`; returns the end.
// `p` has room_for_escaped(n) + quoted_extra bytes.
KORVEL_INLINE char* put_quoted(char* p, const char* s, size_t n, char trail) {
    *p = '"';
    p = put_escaped(p + 1, reinterpret_cast<const unsigned char*>(s), n);
    p[0] = '"';
    p[1] = trail;
    return p + 2;
}

// The text of a compact ASCII str (nearly every str), or NULL.
KORVEL_INLINE const char* compact_ascii(PyObject* s, size_t& n) {
    PyASCIIObject* ascii = reinterpret_cast<PyASCIIObject*>(s);
    if (KORVEL_UNLIKELY(!(ascii->state.ascii && ascii->state.compact))) return nullptr;
    n = static_cast<size_t>(ascii->length);
    return reinterpret_cast<const char*>(ascii + 1);
}

// For a quoted text of `n` bytes at `s` and `extra` bytes after it, whose
// worst case does not fit: the room it really needs, counted (a long text
// would otherwise make the buffer several times its size). The cursor
// after that, or NULL ends when memory ran out.
KORVEL_COLD inline Cursor make_text_room(OutputBuffer& output, char* end, const char* s, size_t n, size_t extra) {
    size_t needed = escaped_length(reinterpret_cast<const unsigned char*>(s), n) + quoted_extra + store_slack + extra;
    return output.make_room(end, needed);
}

// Code units transcoded between two requests for room: a long string
// never asks for much more room than its UTF-8 form takes.
inline constexpr size_t transcode_chunk = 4096;

// A non-ASCII str without a cached UTF-8 form, written from its own
// storage (creating no UTF-8 copy inside it) at the buffer's end. False on
// failure: a surrogate, which has no UTF-8 form, fails with the error that
// CPython's own conversion of `str` raises (made later: `str` may be lent).
template <class Unit>
bool write_transcoded(EncoderState& state, PyObject* str, const Unit* s, size_t n, char trail, size_t extra) {
    OutputBuffer& output = state.output;
    TranscodeStats stats;
    char* p = output.end();
    // Room for a chunk and the rest of the token; a short string's
    // opening quotation mark is in its first chunk's room.
    auto make_room = [&](size_t chunk) {
        size_t needed = 1 + room_for_escaped(chunk) + quoted_extra + extra;
        if (KORVEL_LIKELY(static_cast<size_t>(output.limit() - p) >= needed)) return true;
        p = output.make_room(p, needed).end;
        return p != nullptr;
    };
    size_t first = n > transcode_chunk ? transcode_chunk : n;
    if (!make_room(first)) return state.fail_no_memory();
    *p++ = '"';
    for (const Unit* end = s + n; s < end;) {
        size_t chunk = static_cast<size_t>(end - s) > transcode_chunk ? transcode_chunk : static_cast<size_t>(end - s);
        if (!make_room(chunk)) return state.fail_no_memory();
        p = transcode(p, s, chunk, stats);
        if (p == nullptr) return state.fail_unencodable(str);
        s += chunk;
    }
    p[0] = '"';
    p[1] = trail;
    output.commit(p + 2);
    output.note_non_ascii(stats.continuations, stats.widest_lead_byte());
    return true;
}

// Any str, with `trail`, at the buffer's end, leaving room for `extra`
// bytes after it: those the traversal does not write itself (all but
// compact ASCII ones whose worst case fits), among them all text beyond
// ASCII. Runs no Python code.
KORVEL_COLD inline bool write_other_str(EncoderState& state, PyObject* s, char trail, size_t extra) {
    OutputBuffer& output = state.output;
    size_t n;
    const char* bytes;
    if (PyUnicode_IS_ASCII(s)) {
        n = static_cast<size_t>(PyUnicode_GET_LENGTH(s));
        bytes = static_cast<const char*>(PyUnicode_DATA(s));
    } else {
        PyCompactUnicodeObject* compact = reinterpret_cast<PyCompactUnicodeObject*>(s);
        // Published with a release store after its length (free-threaded
        // build).
        bytes = __atomic_load_n(&compact->utf8, __ATOMIC_ACQUIRE);
        if (bytes == nullptr) {
            n = static_cast<size_t>(PyUnicode_GET_LENGTH(s));
            const void* data = PyUnicode_DATA(s);
            switch (PyUnicode_KIND(s)) {
                case PyUnicode_1BYTE_KIND:
                    return write_transcoded(state, s, static_cast<const Py_UCS1*>(data), n, trail, extra);
                case PyUnicode_2BYTE_KIND:
                    return write_transcoded(state, s, static_cast<const Py_UCS2*>(data), n, trail, extra);
                default:
                    return write_transcoded(state, s, static_cast<const Py_UCS4*>(data), n, trail, extra);
            }
        }
        n = static_cast<size_t>(compact->utf8_length);
        // Its widest byte is found by dumps alone, from the whole output
        // (the kind cannot tell: a str may be stored wider than its
        // characters need); dumpb never reads it.
        output.note_non_ascii(n - static_cast<size_t>(PyUnicode_GET_LENGTH(s)), OutputBuffer::widest_unknown);
    }
    char* p = output.end();
    if (KORVEL_UNLIKELY(static_cast<size_t>(output.limit() - p) < room_for_escaped(n) + quoted_extra + extra)) {
        p = make_text_room(output, p, bytes, n, extra).end;
        if (p == nullptr) return state.fail_no_memory();
    }
    output.commit(put_quoted(p, bytes, n, trail));
    return true;
}

}  // namespace korvel
