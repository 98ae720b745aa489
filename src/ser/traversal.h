// The traversal engine: walks the object graph below the root without
// recursion, keeping open containers as frames on the EncodeStack, and
// writes compact JSON into the state's output.
#pragma once

#include "encoder_state.h"

namespace korvel {

// Writes the whole document for `root`; false at the first failure, which
// is in state.error (the frames still open are left on the stack for the
// caller to release).
bool run_traversal(EncoderState& state, PyObject* root);

}  // namespace korvel
