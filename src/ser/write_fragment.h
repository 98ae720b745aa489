// A Fragment's bytes, copied verbatim: whether they are JSON was settled
// when the Fragment was made.
#pragma once

#include "../fragment.h"
#include "encoder_state.h"

namespace korvel {

inline bool any_non_ascii(const char* p, size_t length) {
    unsigned char any = 0;
    for (size_t i = 0; i < length; i++) any |= static_cast<unsigned char>(p[i]);
    return any >= 0x80;
}

// The fragment's bytes and a ',' at the buffer's end.
[[nodiscard]] KORVEL_COLD inline bool write_fragment(EncoderState& state, PyObject* value) {
    PyObject* bytes = reinterpret_cast<FragmentObject*>(value)->bytes;
    const char* p = PyBytes_AS_STRING(bytes);
    size_t length = static_cast<size_t>(PyBytes_GET_SIZE(bytes));
    // Made without validation, they need not be UTF-8: dumps leaves such
    // text to CPython's decoder.
    if (any_non_ascii(p, length)) state.output.mark_unchecked_bytes();
    return state.append_bytes(p, length) && state.push_byte(',');
}

}  // namespace korvel
