// Reads of mutable containers while they are written: list items through
// the interpreter's safe read, dict members under the dict's critical
// section (held across a run of plain members, see DictReader). No lock is
// held across a call into Python code, so other threads (and object_hook)
// may mutate the container between reads.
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
#ifdef Py_GIL_DISABLED
    // The interpreter's own safe read: without a lock for a list of this
    // thread's or one already shared, else under the list's critical section.
    PyObject* item = PyList_GetItemRef(container, static_cast<Py_ssize_t>(index));
    // The list shrank below the index (IndexError, nothing else).
    if (item == nullptr) PyErr_Clear();
    return item;
#else
    if (index >= static_cast<size_t>(PyList_GET_SIZE(container))) return nullptr;
    return child_reference(PyList_GET_ITEM(container, static_cast<Py_ssize_t>(index)));
#endif
}

enum class DictStep : uint8_t { Item, End, Mutated };

// One step of the frame's dict, made under its critical section: the next
// member as borrowed references in `key` and `value`, or End, or the mutation
// message. A change of size, or more members than the dict held at entry,
// is a mutation.
KORVEL_INLINE DictStep dict_step_locked(DictFrame& frame, PyObject*& key, PyObject*& value, const char*& mutation) {
    if (PyDict_GET_SIZE(frame.dict) != frame.size_at_entry) {
        mutation = "dictionary changed size during iteration";
        return DictStep::Mutated;
    }
    if (frame.remaining == -1) {
        mutation = "dictionary keys changed during iteration";
        return DictStep::Mutated;
    }
    if (!PyDict_Next(frame.dict, &frame.position, &key, &value)) return DictStep::End;
    frame.remaining--;
    return DictStep::Item;
}

KORVEL_NOINLINE inline DictStep report_mutation(DictFrame& frame, const char* mutation, ErrorCarrier& error) {
    // Every later step fails too.
    frame.size_at_entry = -1;
    // As CPython's own dict iteration reports these.
    error = ErrorCarrier::lazy(PyExc_RuntimeError, mutation);
    return DictStep::Mutated;
}

// Reads a dict's members for one loop of the traversal, as borrowed
// references that stay valid while the reader holds the dict. On the
// free-threaded build that is its critical section, begun at a read and
// held across a run of members with str keys and scalar values, whose
// writing runs no Python code and locks nothing else (a section per member
// would cost as much as writing it); the caller lets go with own() or
// release() before anything else. With the global lock nothing runs between reads
// and holding costs nothing.
class DictReader {
public:
    DictReader() = default;
    DictReader(const DictReader&) = delete;
    DictReader& operator=(const DictReader&) = delete;
    ~DictReader() { release(); }

    KORVEL_INLINE DictStep next(DictFrame& frame, PyObject*& key, PyObject*& value, ErrorCarrier& error) {
#ifdef Py_GIL_DISABLED
        if (!held_) {
            PyCriticalSection_Begin(&section_, frame.dict);
            held_ = true;
        }
#endif
        const char* mutation;
        DictStep step = dict_step_locked(frame, key, value, mutation);
        if (KORVEL_LIKELY(step == DictStep::Item)) return step;
        release();
        return step == DictStep::End ? step : report_mutation(frame, mutation, error);
    }

    // Turns the member just read, or its value, into child references
    // (see child_reference) and lets the dict go.
    KORVEL_INLINE void own(PyObject*& key, PyObject*& value) {
        key = child_reference(key);
        value = own(value);
    }
    KORVEL_INLINE PyObject* own(PyObject* value) {
        value = child_reference(value);
        release();
        return value;
    }

    KORVEL_INLINE void release() {
#ifdef Py_GIL_DISABLED
        if (held_) {
            PyCriticalSection_End(&section_);
            held_ = false;
        }
#endif
    }

private:
#ifdef Py_GIL_DISABLED
    PyCriticalSection section_;
    bool held_ = false;
#endif
};

}  // namespace korvel
