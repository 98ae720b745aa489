/*
 * Decodes one JSON document from a str or bytes into Python objects. The entry point borrows the
 * input's UTF-8 bytes, so the input must stay alive throughout, and a cursor and an object builder
 * then walk them. A parse failure travels back as plain data and becomes an exception only at the
 * end.
 */
#include "load.h"

#include "object_builder.h"
#include "parser_core.h"

namespace korvel {

bool parse_document(const char* bytes, size_t length, PyObject* object_hook, size_t depth_limit,
                    ParseFailure& failure, PyObject*& value) {
    InputCursor cursor(bytes, length);
    ObjectBuilder builder(object_hook);
    if (walk_document(cursor, builder, depth_limit, failure, value)) return true;
    // The cursor dies with this call, so its position is saved first.
    failure.set_offset(cursor.offset());
    return false;
}

Result<PyObject*> load_document(PyObject* json, PyObject* object_hook, size_t depth_limit) {
    const char* bytes;
    Py_ssize_t length;
    if (PyBytes_Check(json)) {
        bytes = PyBytes_AS_STRING(json);
        length = PyBytes_GET_SIZE(json);
    } else if (PyUnicode_Check(json)) {
        // The interpreter keeps the UTF-8 form inside the str.
        bytes = PyUnicode_AsUTF8AndSize(json, &length);
        if (bytes == nullptr) return fetch_error();
    } else {
        return ErrorCarrier::lazy(PyExc_TypeError, "expected a str or bytes");
    }
    ParseFailure failure;
    PyObject* value = nullptr;
    if (parse_document(bytes, static_cast<size_t>(length), object_hook, depth_limit, failure, value)) {
        return value;
    }
    return failure.to_exception();
}

}  // namespace korvel
