// Roots whose whole text is known without an output buffer: the literals,
// an empty list, tuple or dict, and a compact int. Such a call then costs
// its result and little more.
#pragma once

#include "../numbers/digits.h"
#include "dump.h"
#include "output_text.h"

namespace korvel {

// An ASCII text as the call's result (NULL with the exception set).
KORVEL_INLINE PyObject* ascii_result(DumpResult kind, const char* text, size_t length) {
    Py_ssize_t size = static_cast<Py_ssize_t>(length);
    if (kind == DumpResult::Bytes) return PyBytes_FromStringAndSize(text, size);
    return output_text::from_ascii(text, length);
}

// The result for `root` when it is one of those roots. For any other,
// `handled` is false and the result NULL with no exception. The root is
// held by the caller; only its type and size are read.
KORVEL_INLINE PyObject* small_root_result(DumpResult kind, PyObject* root, bool& handled) {
    handled = true;
    PyTypeObject* type = Py_TYPE(root);
    // Containers first: they are the usual roots, and pay one compare and
    // one read of their size for this. An empty root has no path to be on.
    if (type == &PyDict_Type) {
        if (PyDict_GET_SIZE(root) == 0) return ascii_result(kind, "{}", 2);
    } else if (type == &PyList_Type) {
        if (PyList_GET_SIZE(root) == 0) return ascii_result(kind, "[]", 2);
    } else if (root == Py_None) {
        return ascii_result(kind, "null", 4);
    } else if (root == Py_True) {
        return ascii_result(kind, "true", 4);
    } else if (root == Py_False) {
        return ascii_result(kind, "false", 5);
    } else if (type == &PyLong_Type) {
        PyLongObject* number = reinterpret_cast<PyLongObject*>(root);
        if (PyUnstable_Long_IsCompact(number)) {
            int64_t value = PyUnstable_Long_CompactValue(number);
            // A sign, 20 digits, and the 8 bytes put_u64 may overwrite.
            char text[32];
            char* end = put_signed_u64(text, value < 0, magnitude_of(value));
            return ascii_result(kind, text, static_cast<size_t>(end - text));
        }
    } else if (type == &PyTuple_Type) {
        if (PyTuple_GET_SIZE(root) == 0) return ascii_result(kind, "[]", 2);
    }
    handled = false;
    return nullptr;
}

}  // namespace korvel
