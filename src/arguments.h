// Argument parsing shared by the four functions and Fragment construction,
// with the exact messages of CPython-style argument errors.
#pragma once

#include "error.h"
#include "python.h"

#include <cstddef>

namespace korvel {

struct KeywordParameter {
    const char* name;
    bool required;
};

struct ArgumentSpec {
    const char* func_name;
    const char* cls_name;  // NULL for a module function
    const char* const* positional_names;
    size_t positional_count;
    size_t positional_only;  // leading positional parameters that cannot be keywords
    size_t required_positional;
    const KeywordParameter* keyword_only;
    size_t keyword_count;

    size_t slot_count() const { return positional_count + keyword_count; }
};

// Most parameters any spec has; callers size their slot arrays with it.
inline constexpr size_t max_argument_slots = 4;

// Fills `slots` (positional parameters first, then keyword-only ones, in
// spec order) with borrowed references, or NULL where not given.
ErrorCarrier parse_fastcall_arguments(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                                      PyObject* kwnames, PyObject** slots);
ErrorCarrier parse_tuple_dict_arguments(const ArgumentSpec& spec, PyObject* args, PyObject* kwargs,
                                        PyObject** slots);

// NULL (no hook) for an empty slot or None; otherwise the function itself
// (borrowed), which must be exactly a Python function.
Result<PyObject*> to_object_hook(PyObject* slot);

// A bool argument (or numpy's bool); failures named after `parameter`.
Result<bool> to_bool_argument(const char* parameter, PyObject* object);

// A positive depth limit; failures named after "depth_limit" where they are
// TypeErrors.
Result<size_t> to_depth_limit(PyObject* object);

}  // namespace korvel
