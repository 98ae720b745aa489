// The dump driver behind dumps and dumpb.
#pragma once

#include "../error.h"
#include "output_buffer.h"

namespace korvel {

// Encodes `value` into `output`. `object_hook` is a function or NULL. On
// failure (false) the buffer is emptied and the failure is in `error`.
bool dump_to_buffer(PyObject* value, PyObject* object_hook, bool check_circular, OutputBuffer& output,
                    ErrorCarrier& error);

}  // namespace korvel
