#include "write_key.h"

#include "../ref.h"
#include "type_error.h"

namespace korvel {

bool write_other_key(EncoderState& state, PyObject* key) {
    bool written;
    if (PyUnicode_Check(key)) {
        written = write_str(state, key);
    } else if (key == Py_True) {
        written = state.append_literal("\"true\"");
    } else if (key == Py_False) {
        written = state.append_literal("\"false\"");
    } else if (PyLong_Check(key)) {
        written = state.push_byte('"') && write_int(state, key) && state.push_byte('"');
    } else if (key == Py_None) {
        written = state.append_literal("\"null\"");
    } else {
        // Held: str() of the type may run code that drops the key's type.
        Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(key)));
        return state.fail(type_error("cannot serialize key type: ", type.get()));
    }
    return written && state.push_byte(':');
}

}  // namespace korvel
