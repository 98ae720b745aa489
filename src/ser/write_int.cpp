#include "write_int.h"

#include "../ref.h"

namespace korvel {

char* put_wide_int(char* p, PyObject* value, char trail) {
    // No exception is raised for values that fit; those that do not fit
    // signal it through `overflow`.
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    uint64_t magnitude;
    if (overflow == 0) {
        magnitude = magnitude_of(v);
    } else {
        if (overflow < 0) return nullptr;
        // Above 2**63 - 1: the bytes it needs as an unsigned value tell
        // whether it fits, with no exception made when it does not.
        Py_ssize_t needed = PyLong_AsNativeBytes(value, &magnitude, sizeof magnitude,
                                                 Py_ASNATIVEBYTES_NATIVE_ENDIAN | Py_ASNATIVEBYTES_UNSIGNED_BUFFER);
        if (needed < 0 || static_cast<size_t>(needed) > sizeof magnitude) {
            if (needed < 0) PyErr_Clear();
            return nullptr;
        }
    }
    p = put_signed_u64(p, overflow == 0 && v < 0, magnitude);
    *p = trail;
    return p + 1;
}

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
