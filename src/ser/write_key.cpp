/*
 * Picks a writer by the key's type, which appends the quoted name and ':' to the buffer, then
 * secures the room the caller asked for.
 */
#include "write_key.h"

#include "../ref.h"
#include "type_error.h"
#include "write_int.h"
#include "write_str.h"

namespace korvel {
namespace {

// An int key: its number in quotation marks.
bool write_int_key(EncoderState& state, PyObject* key) {
    OutputBuffer& output = state.output;
    Cursor room = output.make_room(output.end(), int_room + 3);
    if (room.end == nullptr) return state.fail_no_memory();
    char* p = room.end;
    *p++ = '"';
    // The trail closes the quotation: key -5 becomes "-5" here, and ':' follows.
    char* end = is_compact_int(key) ? put_compact_int(p, key, '"') : put_wide_int(p, key, '"');
    if (end != nullptr) {
        *end = ':';
        output.commit(end + 1);
        return true;
    }
    // put_wide_int wrote nothing, so this commits just the opening quotation mark, and the digits
    // are appended after it.
    output.commit(p);
    return write_big_int(state, key, '"') && state.push_byte(':');
}

bool write_key_text(EncoderState& state, PyObject* key, size_t extra) {
    if (PyUnicode_Check(key)) return write_other_str(state, key, ':', extra);
    // Bools pass the int check too, so they come first: True would otherwise become "1".
    if (key == Py_True) return state.append_literal("\"true\":");
    if (key == Py_False) return state.append_literal("\"false\":");
    if (PyLong_Check(key)) return write_int_key(state, key);
    if (key == Py_None) return state.append_literal("\"null\":");
    // Held: str() of the type may run code that drops the key's type.
    Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(key)));
    return state.fail(type_error("cannot serialize key type: ", type.get()));
}

}  // namespace

bool write_other_key(EncoderState& state, PyObject* key, size_t extra) {
    if (!write_key_text(state, key, extra)) return false;
    OutputBuffer& output = state.output;
    // Only the str writer is given `extra`; the other keys get that room here.
    return output.make_room(output.end(), extra).end != nullptr || state.fail_no_memory();
}

}  // namespace korvel
