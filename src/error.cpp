/*
 * Builds failures, turns lazy ones into exception objects and hands them to the interpreter. A
 * lazy failure creates no Python object until raise() or normalize(); fetch_error() goes the other
 * way and moves the pending exception into a carrier. The helpers that add a note or reword a
 * message normalize first, since they work on the instance, and return their own failures as
 * carriers too.
 */
#include "error.h"

#include "interned.h"
#include "ref.h"

#include <cstdarg>
#include <cstring>
#include <cstdio>

namespace korvel {

ErrorCarrier ErrorCarrier::lazy(PyObject* type, const char* message) {
    ErrorCarrier carrier;
    carrier.type_ = type;
    carrier.text_ = message;
    carrier.length_ = std::strlen(message);
    return carrier;
}

ErrorCarrier ErrorCarrier::lazy_format(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring call below uses up args, so the writing call needs its own copy.
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // The extra byte is for the terminating NUL, which length_ leaves out: a 5-byte message takes
    // 6. A negative length, meaning formatting failed, ends as MemoryError like a failed
    // allocation.
    char* text = length < 0 ? nullptr : static_cast<char*>(PyMem_Malloc(static_cast<size_t>(length) + 1));
    if (text == nullptr) {
        va_end(again);
        PyErr_NoMemory();
        return fetch_error();
    }
    std::vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
    va_end(again);
    ErrorCarrier carrier;
    carrier.type_ = type;
    carrier.text_ = text;
    carrier.length_ = static_cast<size_t>(length);
    carrier.owned_ = true;
    return carrier;
}

ErrorCarrier ErrorCarrier::raised(PyObject* instance) {
    ErrorCarrier carrier;
    carrier.instance_ = instance;
    return carrier;
}

void ErrorCarrier::clear_failure() {
    if (owned_) PyMem_Free(const_cast<char*>(text_));
    type_ = nullptr;
    text_ = nullptr;
    length_ = 0;
    owned_ = false;
    // The carrier is emptied before the release, because dropping the last reference can run
    // arbitrary Python code.
    PyObject* instance = instance_;
    instance_ = nullptr;
    Py_XDECREF(instance);
}

void ErrorCarrier::raise() {
    if (instance_ != nullptr) {
        PyErr_SetRaisedException(instance_);  // takes the reference
        instance_ = nullptr;
    } else if (type_ != nullptr) {
        PyObject* message = PyUnicode_FromStringAndSize(text_, static_cast<Py_ssize_t>(length_));
        if (message != nullptr) {
            PyErr_SetObject(type_, message);
            Py_DECREF(message);
        }
        // Otherwise the failure to create the message is what is raised.
    }
    clear();
}

void ErrorCarrier::normalize() {
    if (instance_ != nullptr || type_ == nullptr) return;
    // raise() also empties the carrier, so only instance_ is set afterwards. If the message text
    // could not be created, that error becomes the instance.
    raise();
    instance_ = PyErr_GetRaisedException();
}

ErrorCarrier fetch_error() {
    PyObject* instance = PyErr_GetRaisedException();
    if (instance == nullptr) {
        return ErrorCarrier::lazy(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
    return ErrorCarrier::raised(instance);
}

ErrorCarrier add_note_to(ErrorCarrier& carrier, const char* note, size_t length) {
    carrier.normalize();
    if (!carrier.is_raised()) return fetch_error();
    Result<PyObject*> name = name_add_note.get();
    if (!name.ok()) return name.take_error();
    Ref text = Ref::steal(PyUnicode_FromStringAndSize(note, static_cast<Py_ssize_t>(length)));
    if (!text) return fetch_error();
    // slots[0] is spare: PY_VECTORCALL_ARGUMENTS_OFFSET lets the callee overwrite the entry before
    // the arguments during the call. The count of 2 covers the exception itself and the note.
    PyObject* slots[3] = {nullptr, carrier.instance(), text.get()};
    Ref result = Ref::steal(PyObject_VectorcallMethod(name.value(), slots + 1, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    if (!result) return fetch_error();
    return {};
}

ErrorCarrier argument_error(const char* name, ErrorCarrier carrier) {
    carrier.normalize();
    PyObject* instance = carrier.instance();
    // The match is exact, so subclasses of TypeError keep their own class and message.
    if (instance == nullptr || Py_TYPE(instance) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
        return carrier;
    }
    Ref text = Ref::steal(PyObject_Str(instance));
    if (!text) return fetch_error();
    Py_ssize_t length;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &length);
    if (utf8 == nullptr) return fetch_error();
    ErrorCarrier reworded =
        ErrorCarrier::lazy_format(PyExc_TypeError, "argument '%s': %.*s", name, static_cast<int>(length), utf8);
    reworded.normalize();
    // SetCause steals the new reference that GetCause returns, so nothing needs releasing here; a
    // null cause is accepted.
    if (reworded.instance() != nullptr) {
        // The re-worded error keeps the original's cause, not the original.
        PyException_SetCause(reworded.instance(), PyException_GetCause(instance));
    }
    return reworded;
}

ErrorCarrier cast_error(PyObject* object, const char* target) {
    Ref qualname = Ref::steal(PyType_GetQualName(Py_TYPE(object)));
    const char* name = nullptr;
    Py_ssize_t length = 0;
    if (qualname) name = PyUnicode_AsUTF8AndSize(qualname.get(), &length);
    if (name == nullptr) {
        // A type name that cannot be read must not hide the cast failure, so that error gives way
        // to a placeholder.
        PyErr_Clear();
        name = "<failed to extract type name>";
        length = static_cast<Py_ssize_t>(std::strlen(name));
    }
    return ErrorCarrier::lazy_format(PyExc_TypeError, "'%.*s' object cannot be cast as '%s'",
                                     static_cast<int>(length), name, target);
}

}  // namespace korvel
