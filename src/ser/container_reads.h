// Reads of the containers being written, and the one rule for the
// references to what they hold.
//
// Ownership of children (both builds). The readers below lend the children
// they read: a lent child may be used only by plain writes (write_plain and
// write_str_key: exact str, int within 64 bits, float, None, True, False,
// and an empty list, tuple or dict), and only until the reader's next
// read. Plain writes run no Python code, take no lock and release no
// reference, so nothing can change the container or free the child while
// they run. Any other use of a child (entering a container, object_hook,
// a write that may run Python code) first turns it into a strong reference
// with the reader's own(), which also lets the container go; every child
// reference that no reader lent is strong, and a container is held by its
// frame until it closes. The root is held by the caller for the whole call.
//
// What may be done with a lent child, and nothing else (on the
// free-threaded build a call that takes the child's own lock would suspend
// the container's critical section, and another thread could free the
// child meanwhile):
//  - read its type (Py_TYPE, PyType_HasFeature) and compare its identity;
//  - str: PyUnicode_GET_LENGTH, _KIND, _DATA, _IS_ASCII, the fields of its
//    header and the UTF-8 form cached in it (an acquiring load);
//  - int: PyUnstable_Long_IsCompact and _CompactValue, and for an exact int
//    PyLong_AsLongLongAndOverflow and PyLong_AsNativeBytes, which read its
//    digits (an exact int calls no __index__);
//  - float: PyFloat_AS_DOUBLE;
//  - list, tuple and dict of the exact types: PyList_GET_SIZE,
//    PyTuple_GET_SIZE and PyDict_GET_SIZE (relaxed atomic loads on the
//    free-threaded build), and a cycle check, which reads the identity
//    (and, with the global lock, the reference count);
//  - Py_INCREF, which own() and fail_unencodable() take.
// Calls the encoder makes on children that may take a lock, each only on
// a strong reference with no section held: PyUnicode_AsUTF8AndSize (it
// fills the str's UTF-8 cache under the str's lock; made for a str with a
// lone surrogate by the dump driver, after the traversal), int's tp_repr
// beyond 64 bits (its text's), str() of a type (the type's dict), object_hook,
// and PyList_GetItemRef (the list's own, on a list its frame holds). A failure while something is lent is recorded without a call on
// the child: a lazy error, PyErr_NoMemory, or a new reference to hold.
//
// What keeps a lent child alive: a tuple holds its items for as long as the
// frame holds the tuple; a list or a dict, its items or members while the
// reader holds it (its critical section on the free-threaded build; with
// the global lock nothing else runs).
//
// What can run Python code inside the encoder, and so drop any reference
// that is not held, switch threads, or mutate the containers being written
// (the collector and finalizers run only where Python code runs):
//  - object_hook;
//  - int's decimal conversion of integers beyond 64 bits (write_big_int, for
//    values and keys), which CPython hands to Python code for large ones;
//  - str() of a type and the unraisable hook, while an error message is made
//    (type_error);
//  - releasing the last reference to a container or to an object_hook
//    result: its children's finalizers run. The release of a plain value
//    runs nothing (exact str, int and float have no finalizer; an empty
//    list, tuple or dict of the exact types holds nothing, and none of
//    these types can be weakly referenced).
// Failures that raise without running Python code (memory) end the call:
// nothing read before them is used after them.
//
// Critical sections (free-threaded build) are short, one container at a
// time, and never held across any of the calls above.
#pragma once

#include "../error.h"
#include "encode_stack.h"

namespace korvel {

// A critical section on one container, begun at the first hold() and held
// until release() (or the end of the scope), so that it can span a run of
// plain writes. With the global lock there is nothing to hold.
class HeldSection {
public:
    HeldSection() = default;
    HeldSection(const HeldSection&) = delete;
    HeldSection& operator=(const HeldSection&) = delete;
    ~HeldSection() { release(); }

    KORVEL_INLINE void hold([[maybe_unused]] PyObject* container) {
#ifdef Py_GIL_DISABLED
        if (!held_) {
            PyCriticalSection_Begin(&section_, container);
            held_ = true;
        }
#endif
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

// Item `index` of a list or tuple as a new reference, or NULL when there is
// none. A list is read up to the smaller of its current length and its
// length at entry; a tuple, being immutable, without a lock.
KORVEL_INLINE PyObject* take_sequence_item(PyObject* container, bool is_tuple, size_t index, size_t length_at_entry) {
    // Past the length at entry there is no item, whatever the current
    // length: that needs no lock.
    if (index >= length_at_entry) return nullptr;
    if (is_tuple) return Py_NewRef(PyTuple_GET_ITEM(container, static_cast<Py_ssize_t>(index)));
#ifdef Py_GIL_DISABLED
    // The interpreter's own safe read: without a lock for a list of this
    // thread's or one already shared, else under the list's critical section.
    PyObject* item = PyList_GetItemRef(container, static_cast<Py_ssize_t>(index));
    // The list shrank below the index (IndexError, nothing else).
    if (item == nullptr) PyErr_Clear();
    return item;
#else
    if (index >= static_cast<size_t>(PyList_GET_SIZE(container))) return nullptr;
    return Py_NewRef(PyList_GET_ITEM(container, static_cast<Py_ssize_t>(index)));
#endif
}

// Reads a list's or tuple's items for a loop of plain writes, lending them:
// a tuple holds its items while the frame holds it; a list is held from a
// read until own() or release(). On the free-threaded build a long list is
// held by its critical section, a short one (where taking the section
// costs more than reading its few items safely) item by item by the
// reference the interpreter's safe read takes, which done() gives back.
template <bool IsTuple>
class ItemReader {
public:
    ItemReader(PyObject* container, size_t length_at_entry) : container_(container) {
#ifdef Py_GIL_DISABLED
        per_item_ = !IsTuple && length_at_entry < section_length;
#else
        (void)length_at_entry;
#endif
    }

    // Item `index`, lent, or NULL when there is none (read as
    // take_sequence_item reads).
    KORVEL_INLINE PyObject* next(size_t index, size_t length_at_entry) {
        if (index >= length_at_entry) return nullptr;
        if (IsTuple) return PyTuple_GET_ITEM(container_, static_cast<Py_ssize_t>(index));
        if (per_item()) return take_sequence_item(container_, false, index, length_at_entry);
        section_.hold(container_);
        if (index >= static_cast<size_t>(PyList_GET_SIZE(container_))) return nullptr;
        return PyList_GET_ITEM(container_, static_cast<Py_ssize_t>(index));
    }
    // Ends the loan of an item that a plain write used.
    KORVEL_INLINE void done(PyObject* item) {
        if (per_item()) Py_DECREF(item);
    }
    // A lent item as a new reference; the list is let go.
    [[nodiscard]] KORVEL_INLINE PyObject* own(PyObject* item) {
        if (!per_item()) Py_INCREF(item);
        section_.release();
        return item;
    }
    KORVEL_INLINE void release() { section_.release(); }

private:
#ifdef Py_GIL_DISABLED
    static constexpr size_t section_length = 8;
    KORVEL_INLINE bool per_item() const { return per_item_; }
    bool per_item_;
#else
    static KORVEL_INLINE bool per_item() { return false; }
#endif
    PyObject* container_;
    HeldSection section_;
};

enum class DictStep : uint8_t { Item, End, Mutated };

// One step of the frame's dict, made while the dict is held: the next
// member as borrowed references in `key` and `value`, or End, or the
// mutation message. A change of size, or more members than the dict held at
// entry, is a mutation.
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

// Reads a dict's members for one loop of the traversal. It holds the dict
// from a read until own() or release(), across a run of members written by
// plain writes (a critical section per member would cost as much as writing
// it), and lends the members it reads that long. On the free-threaded build
// holding is the dict's critical section; with the global lock it costs
// nothing.
class DictReader {
public:
    KORVEL_INLINE DictStep next(DictFrame& frame, PyObject*& key, PyObject*& value, ErrorCarrier& error) {
        section_.hold(frame.dict);
        const char* mutation;
        DictStep step = dict_step_locked(frame, key, value, mutation);
        if (KORVEL_LIKELY(step == DictStep::Item)) return step;
        release();
        return step == DictStep::End ? step : report_mutation(frame, mutation, error);
    }

    // Takes new references to the member just read, or to its value, and
    // lets the dict go.
    KORVEL_INLINE void own(PyObject*& key, PyObject*& value) {
        Py_INCREF(key);
        value = own(value);
    }
    [[nodiscard]] KORVEL_INLINE PyObject* own(PyObject* value) {
        Py_INCREF(value);
        release();
        return value;
    }

    KORVEL_INLINE void release() { section_.release(); }

private:
    HeldSection section_;
};

}  // namespace korvel
