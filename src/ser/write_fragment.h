// A Fragment's bytes, copied verbatim: whether they are JSON was settled
// when the Fragment was made.
#pragma once

#include "../fragment.h"
#include "encoder_state.h"

namespace korvel {

[[nodiscard]] KORVEL_INLINE bool write_fragment(EncoderState& state, PyObject* value) {
    PyObject* bytes = reinterpret_cast<FragmentObject*>(value)->bytes;
    return state.append_bytes(PyBytes_AS_STRING(bytes), static_cast<size_t>(PyBytes_GET_SIZE(bytes))) &&
           state.push_byte(',');
}

}  // namespace korvel
