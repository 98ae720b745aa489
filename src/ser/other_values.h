// Values of no exact supported type: subclasses, Fragments, and what
// object_hook converts. The traversal meets them rarely and holds them
// (no container lent) before it comes here.
#pragma once

#include "encoder_state.h"

namespace korvel {

// The writer that takes a value (in the order that decides it): subclasses
// of str, int, float, list, tuple and dict are read through their base
// type's storage, never through their overridden methods. Runs no Python
// code.
enum class ValueKind : uint8_t { Str, Int, Float, List, Tuple, Dict, Fragment, Unsupported };
[[nodiscard]] KORVEL_COLD ValueKind kind_of_other(PyObject* value);

// object_hook's one chance to convert an unsupported value (held by the
// caller; `top` the traversal's top frame): the result, a new reference,
// which the caller writes with state.converting set to the value, or NULL
// with the failure recorded. Without a hook, or for a value that is itself
// the hook's result (the hook is not asked again about its own result),
// the failure names the value's type.
[[nodiscard]] KORVEL_COLD PyObject* convert_unsupported(EncoderState& state, EncodeFrame* top, PyObject* value);

}  // namespace korvel
