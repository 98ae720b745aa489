/*
 * Builds the ValueError message in up to three attempts, each asking less of the type: its str(),
 * its metaclass's name, then fixed text.
 */
#include "type_error.h"

#include "../ref.h"

namespace korvel {
namespace {

// str(type) as UTF-8, or NULL with the exception set.
const char* type_text(PyObject* type, Ref& holder, Py_ssize_t* length) {
    // The UTF-8 returned belongs to the str in `holder`, so `holder` must outlive every use of the
    // pointer.
    holder = Ref::steal(PyObject_Str(type));
    if (!holder) return nullptr;
    return PyUnicode_AsUTF8AndSize(holder.get(), length);
}

}  // namespace

ErrorCarrier type_error(const char* prefix, PyObject* type) {
    Ref text;
    Py_ssize_t length;
    const char* utf8 = type_text(type, text, &length);
    if (utf8 != nullptr) {
        return ErrorCarrier::lazy_format(PyExc_ValueError, "%s%.*s", prefix, static_cast<int>(length), utf8);
    }
    // Also clears the exception, so the name lookup starts with none pending.
    PyErr_WriteUnraisable(type);
    Ref name = Ref::steal(PyType_GetName(Py_TYPE(type)));
    const char* name_utf8 = name ? PyUnicode_AsUTF8AndSize(name.get(), &length) : nullptr;
    if (name_utf8 == nullptr) {
        PyErr_Clear();
        return ErrorCarrier::lazy_format(PyExc_ValueError, "%s<unprintable object>", prefix);
    }
    return ErrorCarrier::lazy_format(PyExc_ValueError, "%s<unprintable %.*s object>", prefix,
                                     static_cast<int>(length), name_utf8);
}

}  // namespace korvel
