#include "write_int.h"

#include "../ref.h"

namespace korvel {

bool write_big_int(EncoderState& state, PyObject* value, char trail) {
    // int's own conversion, never a subclass's __str__ or __repr__: their
    // text would go into the output unchecked. The interpreter's limit on
    // digits applies and its ValueError propagates.
    Ref text = Ref::steal(PyLong_Type.tp_repr(value));
    if (!text) return state.fail_raised();
    Py_ssize_t length;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &length);
    if (utf8 == nullptr) return state.fail_raised();
    return state.append_bytes(utf8, static_cast<size_t>(length)) && state.push_byte(trail);
}

}  // namespace korvel
