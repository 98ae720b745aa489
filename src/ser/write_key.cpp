#include "write_key.h"

#include "../ref.h"
#include "type_error.h"

namespace korvel {

bool write_other_key(WriterState& state, PyObject* key) {
    if (PyUnicode_Check(key)) return write_str_key(state, key);
    if (key == Py_True) return state.append_literal("\"true\":");
    if (key == Py_False) return state.append_literal("\"false\":");
    if (PyLong_Check(key)) return state.push_byte('"') && write_int(state, key, '"') && state.push_byte(':');
    if (key == Py_None) return state.append_literal("\"null\":");
    // Held: str() of the type may run code that drops the key's type.
    Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(key)));
    return state.fail(type_error("cannot serialize key type: ", type.get()));
}

}  // namespace korvel
