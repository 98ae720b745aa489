// A dict key as a member name followed by ':'. Only str, bool, int and None
// keys have a string form; any other key type is an error.
#pragma once

#include "encoder_state.h"
#include "write_int.h"
#include "write_str.h"

namespace korvel {

[[nodiscard]] bool write_other_key(EncoderState& state, PyObject* key);

[[nodiscard]] KORVEL_INLINE bool write_key(EncoderState& state, PyObject* key) {
    if (KORVEL_LIKELY(Py_TYPE(key) == &PyUnicode_Type)) {
        char* p = put_str(state, key);
        if (KORVEL_UNLIKELY(p == nullptr)) return false;
        *p++ = ':';
        state.output.commit(p);
        return true;
    }
    return write_other_key(state, key);
}

}  // namespace korvel
