// The dump driver behind dumps and dumpb.
#pragma once

#include "../error.h"
#include "output_buffer.h"

namespace korvel {

// Encodes `value` into `output`. `object_hook` is a function or NULL. On
// failure nothing of the partial text is meant to be used.
ErrorCarrier dump_to_buffer(PyObject* value, PyObject* object_hook, bool check_circular, OutputBuffer& output);

}  // namespace korvel
