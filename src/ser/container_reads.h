// Reads of mutable containers while they are written. Each read is one
// critical section on the container, short and never held across a call
// into Python code, so other threads (and object_hook) may mutate the
// container between reads.
#pragma once

#include "../critical_section.h"
#include "../error.h"
#include "encode_stack.h"

namespace korvel {

// Children read from containers are held by a new reference on the
// free-threaded build, where other threads may drop the container's own
// while a child is written. The regular build borrows them: from the read
// to the end of a scalar child's write nothing else can run (no Python
// code, no collection, no other thread), and a child that is kept longer
// (a container, a value given to Python code) takes its own reference
// first, with owned().
#ifdef Py_GIL_DISABLED
KORVEL_INLINE PyObject* child_reference(PyObject* object) { return Py_NewRef(object); }
KORVEL_INLINE void done_with(PyObject* child) { Py_DECREF(child); }
KORVEL_INLINE PyObject* owned(PyObject* child) { return child; }
#else
KORVEL_INLINE PyObject* child_reference(PyObject* object) { return object; }
KORVEL_INLINE void done_with(PyObject*) {}
KORVEL_INLINE PyObject* owned(PyObject* child) { return Py_NewRef(child); }
#endif

// Item `index` of the frame's list or tuple as a child reference, or NULL
// when there is none. A list is read up to the smaller of its current length and
// its length at entry; a tuple, being immutable, without a lock.
KORVEL_INLINE PyObject* fetch_sequence_item(PyObject* container, bool is_tuple, size_t index, size_t length_at_entry) {
    // Past the length at entry there is no item, whatever the current
    // length: that needs no lock.
    if (index >= length_at_entry) return nullptr;
    if (is_tuple) return child_reference(PyTuple_GET_ITEM(container, static_cast<Py_ssize_t>(index)));
    CriticalSection section(container);
    if (index >= static_cast<size_t>(PyList_GET_SIZE(container))) return nullptr;
    return child_reference(PyList_GET_ITEM(container, static_cast<Py_ssize_t>(index)));
}

enum class DictStep : uint8_t { Item, End, Mutated };

// The next member of the frame's dict as child references in `key` and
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
            key = child_reference(key);
            value = child_reference(value);
            return DictStep::Item;
        }
        frame.size_at_entry = -1;
    }
    // As CPython's own dict iteration reports these.
    error = ErrorCarrier::lazy(PyExc_RuntimeError, mutation);
    return DictStep::Mutated;
}

}  // namespace korvel
