// The dump driver behind dumps and dumpb.
#pragma once

#include "../error.h"
#include "encoder_state.h"
#include "output_buffer.h"
#include "traversal.h"

namespace korvel {

// The document after write_root_in_place (see dump_to_buffer).
bool finish_dump(WriterState& state, RootWrite written, const Continuation& next, PyObject* value,
                 PyObject* object_hook, bool check_circular);

// Encodes `value` into the state's output. `object_hook` is a function or
// NULL. On failure (false) the output is emptied and the failure is in
// state.error. Most roots are written in place, with none of the
// traversal's set-up.
KORVEL_INLINE bool dump_to_buffer(PyObject* value, PyObject* object_hook, bool check_circular, WriterState& state) {
    Continuation next;
    RootWrite written = write_root_in_place(state, value, next);
    if (KORVEL_LIKELY(written == RootWrite::Written)) return true;
    return finish_dump(state, written, next, value, object_hook, check_circular);
}

}  // namespace korvel
