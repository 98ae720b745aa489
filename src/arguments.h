// Argument parsing shared by the four functions and Fragment construction,
// with the exact messages of CPython-style argument errors.
#pragma once

#include "error.h"
#include "python.h"
#include "ref.h"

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
    bool keyword_required;  // whether any keyword-only parameter is required

    size_t slot_count() const { return positional_count + keyword_count; }
};

// Most parameters any spec has; callers size their slot arrays with it.
inline constexpr size_t max_argument_slots = 4;

// Fills `slots` (positional parameters first, then keyword-only ones, in
// spec order) with borrowed references, or NULL where not given.
ErrorCarrier parse_any_fastcall_arguments(const ArgumentSpec& spec, PyObject* const* args, Py_ssize_t nargs,
                                          PyObject* kwnames, PyObject** slots);

// The same, with the most common call, every positional argument and no
// keyword (where none is required), taken without the general parser.
KORVEL_INLINE ErrorCarrier parse_fastcall_arguments(const ArgumentSpec& spec, PyObject* const* args,
                                                    Py_ssize_t nargs, PyObject* kwnames, PyObject** slots) {
    if (kwnames == nullptr && static_cast<size_t>(nargs) == spec.positional_count && !spec.keyword_required) {
        for (size_t i = 0; i < spec.positional_count; i++) slots[i] = args[i];
        for (size_t i = spec.positional_count; i < spec.slot_count(); i++) slots[i] = nullptr;
        return {};
    }
    return parse_any_fastcall_arguments(spec, args, nargs, kwnames, slots);
}

// Arguments parsed out of a tuple and a keyword dict, each held by a strong
// reference (NULL where not given): Python code run while they are
// converted may change the dict they came from.
class HeldArguments {
public:
    PyObject* get(size_t slot) const { return slots_[slot].get(); }
    [[nodiscard]] PyObject* take(size_t slot) { return slots_[slot].release(); }
    void hold(size_t slot, PyObject* value) { slots_[slot] = Ref::borrow(value); }

private:
    Ref slots_[max_argument_slots];
};

// The same for a call through tp_new. The keyword dict is read under its
// critical section, with no call that could take another lock or run
// Python code, and every argument is held before the section ends.
ErrorCarrier parse_tuple_dict_arguments(const ArgumentSpec& spec, PyObject* args, PyObject* kwargs,
                                        HeldArguments& held);

ErrorCarrier object_hook_error(PyObject* slot);

// NULL (no hook) for an empty slot or None; otherwise the function itself
// (borrowed), which must be exactly a Python function.
KORVEL_INLINE Result<PyObject*> to_object_hook(PyObject* slot) {
    if (slot == nullptr || slot == Py_None) return static_cast<PyObject*>(nullptr);
    if (Py_TYPE(slot) == &PyFunction_Type) return slot;
    return object_hook_error(slot);
}

// A bool argument (or numpy's bool); failures named after `parameter`.
Result<bool> to_bool_argument(const char* parameter, PyObject* object);

// A positive depth limit; failures named after "depth_limit" where they are
// TypeErrors.
Result<size_t> to_depth_limit(PyObject* object);

}  // namespace korvel
