// Reads of the containers being written, and the one rule for the
// references to what they hold.
//
// Ownership of children (both builds). The traversal loop reads the top
// frame's children and lends them to the writers: a lent child may be
// used only by plain writes (exact str, int, float, None, True, False, an
// empty list, tuple or dict of the exact types, and a compact ASCII str
// key), and only until the loop's next read. Plain writes run no Python
// code, take no lock and release no reference, so nothing can change the
// container or free the child while they run. Any other use of a child
// (entering a container, object_hook, a subclass, a Fragment, a write that
// may run Python code) first turns it into a strong reference held by the
// loop (`held`), and lets the container go; every child reference that
// was not lent is strong, and a container is held by its frame until it
// closes. The root is held by the caller for the whole call.
//
// What may be done with a lent child, and nothing else (on the
// free-threaded build a call that takes the child's own lock would suspend
// the container's critical section, and another thread could free the
// child meanwhile):
//  - read its type (Py_TYPE, PyType_HasFeature) and compare its identity;
//  - str: PyUnicode_GET_LENGTH, _KIND, _DATA, _IS_ASCII, the fields of its
//    header and the UTF-8 form cached in it (an acquiring load);
//  - int: PyUnstable_Long_IsCompact and _CompactValue, and
//    PyLong_AsLongLongAndOverflow and PyLong_AsNativeBytes, which read its
//    digits (an int or subclass calls no __index__);
//  - float: PyFloat_AS_DOUBLE;
//  - list, tuple and dict: PyList_GET_SIZE, PyTuple_GET_SIZE and
//    PyDict_GET_SIZE (relaxed atomic loads on the free-threaded build), and
//    a cycle check, which reads the identity (and, with the global lock,
//    the reference count);
//  - Py_INCREF, which holding it and fail_unencodable() take.
// Calls the encoder makes on children that may take a lock, each only on
// a strong reference with no section held: PyUnicode_AsUTF8AndSize (it
// fills the str's UTF-8 cache under the str's lock; made for a str with a
// lone surrogate by the dump driver, after the traversal), int's tp_repr
// beyond 64 bits (its text's), str() of a type (the type's dict),
// object_hook, and PyList_GetItemRef (the list's own, on a list its frame
// holds). A failure while something is lent is recorded without a call on
// the child: a lazy error, PyErr_NoMemory, or a new reference to hold.
//
// What keeps a lent child alive: a tuple holds its items for as long as the
// frame holds the tuple; a list or a dict, its items or members while the
// loop holds it (its critical section on the free-threaded build; with the
// global lock nothing else runs).
//
// What can run Python code inside the encoder, and so drop any reference
// that is not held, switch threads, or mutate the containers being written
// (the collector and finalizers run only where Python code runs):
//  - object_hook;
//  - int's decimal conversion of integers beyond 64 bits (write_big_int, for
//    values and keys), which CPython hands to Python code for large ones;
//  - str() of a type and the unraisable hook, while an error message is made
//    (type_error);
//  - releasing the last reference to a container, to a subclass instance
//    or to an object_hook result: its finalizers run. The release of a
//    plain value runs nothing (exact str, int and float have no finalizer;
//    an empty list, tuple or dict of the exact types holds nothing, and
//    none of these types can be weakly referenced).
// Failures that raise without running Python code (memory) end the call:
// nothing read before them is used after them.
//
// Critical sections (free-threaded build) are short, one container at a
// time, and never held across any of the calls above.
#pragma once

#include "../python.h"

namespace korvel {

// A critical section on the top frame's container, begun at the loop's
// first read and held until release(), so that it spans a run of plain
// writes (a section per member would cost as much as writing it). With the
// global lock there is nothing to hold.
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

// On the free-threaded build a list shorter than this is read item by item
// with the interpreter's own safe read, which takes a reference (taking
// the list's section costs more than reading a few items so); a longer one
// under its section, its items lent.
inline constexpr Py_ssize_t section_length = 8;

// The message of a dict that changed while it was written (as CPython's own
// dict iteration reports it), or NULL: its size differs from its size at
// entry, or it yielded more members than it held then.
KORVEL_INLINE const char* dict_mutation(PyObject* dict, Py_ssize_t size_at_entry, Py_ssize_t remaining) {
    if (PyDict_GET_SIZE(dict) != size_at_entry) return "dictionary changed size during iteration";
    if (remaining == -1) return "dictionary keys changed during iteration";
    return nullptr;
}

}  // namespace korvel
