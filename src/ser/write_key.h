// A dict key as a member name followed by ':'. Only str, bool, int and None
// keys have a string form; any other key type is an error. The traversal
// writes compact ASCII str keys itself (put_quoted); the others come here.
#pragma once

#include "encoder_state.h"

namespace korvel {

// Whether write_other_key may run Python code for `key`: then the key and
// its value must be held, and no container lent.
KORVEL_INLINE bool key_may_run_code(PyObject* key) { return !PyUnicode_Check(key); }

// Any key but a compact ASCII str, and ':', at the buffer's end, leaving
// room for `extra` bytes after it.
[[nodiscard]] KORVEL_COLD bool write_other_key(EncoderState& state, PyObject* key, size_t extra);

}  // namespace korvel
