// The Fragment class: an immutable holder of bytes that already hold JSON,
// copied verbatim into the encoder's output.
#pragma once

#include "error.h"
#include "once.h"
#include "python.h"

namespace korvel {

struct FragmentObject {
    PyObject_HEAD
    PyObject* bytes;  // strong; a bytes instance, set before the object is visible
};

// The type object (borrowed), created on the first call.
Result<PyObject*> fragment_type();

// The type object once created, else NULL; cheap enough for the encoder's
// type dispatch.
PyTypeObject* fragment_type_if_created();

inline bool is_fragment(PyObject* object) {
    PyTypeObject* type = fragment_type_if_created();
    if (type == nullptr) return false;
    return Py_TYPE(object) == type || PyType_IsSubtype(Py_TYPE(object), type);
}

}  // namespace korvel
