// Reads of mutable containers while they are written. Each read is one
// critical section on the container, short and never held across a call
// into Python code, so other threads (and object_hook) may mutate the
// container between reads.
#pragma once

#include "../critical_section.h"
#include "../error.h"
#include "encode_stack.h"

namespace korvel {

// Item `index` of the frame's list or tuple as a new reference, or NULL when
// there is none. A list is read up to the smaller of its current length and
// its length at entry; a tuple, being immutable, without a lock.
KORVEL_INLINE PyObject* fetch_sequence_item(PyObject* container, bool is_tuple, size_t index, size_t length_at_entry) {
    // Past the length at entry there is no item, whatever the current
    // length: that needs no lock.
    if (index >= length_at_entry) return nullptr;
    if (is_tuple) return Py_NewRef(PyTuple_GET_ITEM(container, static_cast<Py_ssize_t>(index)));
    CriticalSection section(container);
    if (index >= static_cast<size_t>(PyList_GET_SIZE(container))) return nullptr;
    return Py_NewRef(PyList_GET_ITEM(container, static_cast<Py_ssize_t>(index)));
}

enum class DictStep : uint8_t { Item, End, Mutated };

// The next member of the frame's dict as new references in `key` and
// `value`. A change of size, or more members than the dict held at entry,
// is reported as Mutated with its error in `error`.
KORVEL_INLINE DictStep next_dict_item(DictFrame& frame, PyObject*& key, PyObject*& value, ErrorCarrier& error) {
    const char* mutation;
    {
        CriticalSection section(frame.dict);
        if (PyDict_GET_SIZE(frame.dict) != frame.size_at_entry) {
            mutation = "dictionary changed size during iteration";
        } else if (frame.remaining == -1) {
            mutation = "dictionary keys changed during iteration";
        } else {
            if (!PyDict_Next(frame.dict, &frame.position, &key, &value)) return DictStep::End;
            frame.remaining--;
            Py_INCREF(key);
            Py_INCREF(value);
            return DictStep::Item;
        }
        frame.size_at_entry = -1;
    }
    // As CPython's own dict iteration reports these.
    error = ErrorCarrier::lazy(PyExc_RuntimeError, mutation);
    return DictStep::Mutated;
}

}  // namespace korvel
