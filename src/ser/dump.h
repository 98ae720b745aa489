// The dump driver behind dumps and dumpb: the traversal over the value,
// then the text as the call's result.
#pragma once

#include "../python.h"

namespace korvel {

enum class DumpResult { Str, Bytes };

// The JSON text of `value` as a str or bytes (a new reference), or NULL
// with the exception set. `object_hook` is a function or NULL.
PyObject* dump(DumpResult kind, PyObject* value, PyObject* object_hook, bool check_circular);

}  // namespace korvel
