// A dict key as a member name followed by ':'. Only str, bool, int and None
// keys have a string form; any other key type is an error.
#pragma once

#include "encoder_state.h"
#include "write_int.h"
#include "write_str.h"

namespace korvel {

// A str or subclass as a member name and ':'.
[[nodiscard]] KORVEL_INLINE bool write_str_key(WriterState& state, PyObject* key) {
    char* p = put_str(state, key);
    if (KORVEL_UNLIKELY(p == nullptr)) return false;
    *p++ = ':';
    state.output.commit(p);
    return true;
}

[[nodiscard]] bool write_other_key(WriterState& state, PyObject* key);

[[nodiscard]] KORVEL_INLINE bool write_key(WriterState& state, PyObject* key) {
    if (KORVEL_LIKELY(Py_TYPE(key) == &PyUnicode_Type)) return write_str_key(state, key);
    return write_other_key(state, key);
}

}  // namespace korvel
