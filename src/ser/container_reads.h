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

#if PY_VERSION_HEX >= 0x030D0000 && PY_VERSION_HEX < 0x030E0000 && !defined(Py_GIL_DISABLED)
// The keys object of a dict with a combined table, as CPython 3.13's
// regular build lays it out (Include/internal/pycore_dict.h): the entries
// follow the index table, which takes 2**dk_log2_index_bytes bytes.
namespace dict_layout {
struct Keys {
    Py_ssize_t dk_refcnt;
    uint8_t dk_log2_size;
    uint8_t dk_log2_index_bytes;
    uint8_t dk_kind;  // 0: any keys (entries with a hash), else str keys only
    uint32_t dk_version;
    Py_ssize_t dk_usable;
    Py_ssize_t dk_nentries;
    char dk_indices[];
};
struct StrEntry {
    PyObject* key;
    PyObject* value;
};
struct Entry {
    Py_hash_t hash;
    PyObject* key;
    PyObject* value;
};

template <class E>
KORVEL_INLINE bool next_entry(const char* entries, Py_ssize_t n, Py_ssize_t* position, PyObject** key,
                              PyObject** value) {
    const E* entry = reinterpret_cast<const E*>(entries);
    for (Py_ssize_t i = *position; i < n; i++) {
        // Deleted entries have no value.
        if (entry[i].value != nullptr) {
            *key = entry[i].key;
            *value = entry[i].value;
            *position = i + 1;
            return true;
        }
    }
    return false;
}
}  // namespace dict_layout
#endif

// PyDict_Next, the same positions and members, read straight from a
// combined table where the layout is known (a call costs as much as the
// rest of a member's step).
KORVEL_INLINE int dict_next(PyObject* dict, Py_ssize_t* position, PyObject** key, PyObject** value) {
#if PY_VERSION_HEX >= 0x030D0000 && PY_VERSION_HEX < 0x030E0000 && !defined(Py_GIL_DISABLED)
    PyDictObject* object = reinterpret_cast<PyDictObject*>(dict);
    if (object->ma_values == nullptr && *position >= 0) {
        const dict_layout::Keys* keys = reinterpret_cast<const dict_layout::Keys*>(object->ma_keys);
        const char* entries = keys->dk_indices + (size_t{1} << keys->dk_log2_index_bytes);
        return keys->dk_kind != 0
                   ? dict_layout::next_entry<dict_layout::StrEntry>(entries, keys->dk_nentries, position, key, value)
                   : dict_layout::next_entry<dict_layout::Entry>(entries, keys->dk_nentries, position, key, value);
    }
#endif
    return PyDict_Next(dict, position, key, value);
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
            if (!dict_next(frame.dict, &frame.position, &key, &value)) return DictStep::End;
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
