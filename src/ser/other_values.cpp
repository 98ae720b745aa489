#include "other_values.h"

#include "../fragment.h"
#include "../ref.h"
#include "cycle_path.h"
#include "type_error.h"

namespace korvel {

ValueKind kind_of_other(PyObject* value) {
    PyTypeObject* type = Py_TYPE(value);
    if (PyType_HasFeature(type, Py_TPFLAGS_UNICODE_SUBCLASS)) return ValueKind::Str;
    if (PyType_HasFeature(type, Py_TPFLAGS_LONG_SUBCLASS)) return ValueKind::Int;
    if (type == &PyFloat_Type || PyType_IsSubtype(type, &PyFloat_Type)) return ValueKind::Float;
    if (PyType_HasFeature(type, Py_TPFLAGS_LIST_SUBCLASS)) return ValueKind::List;
    if (PyType_HasFeature(type, Py_TPFLAGS_TUPLE_SUBCLASS)) return ValueKind::Tuple;
    if (PyType_HasFeature(type, Py_TPFLAGS_DICT_SUBCLASS)) return ValueKind::Dict;
    if (is_fragment(value)) return ValueKind::Fragment;
    return ValueKind::Unsupported;
}

PyObject* convert_unsupported(EncoderState& state, EncodeFrame* top, PyObject* value) {
    if (state.object_hook == nullptr || state.converting != nullptr) {
        // Held: str() of the type may run code that drops the value's type.
        Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(value)));
        state.fail(type_error("cannot serialize type as JSON: ", type.get()));
        return nullptr;
    }
    // While the hook runs, and while a container it returned is written,
    // the value's identity stands on the cycle path.
    if (!enter_conversion(state, top, value)) return nullptr;
    PyObject* result = PyObject_CallOneArg(state.object_hook, value);
    if (result == nullptr) state.fail_raised();
    return result;
}

}  // namespace korvel
