#include "traversal.h"

#include "../fragment.h"
#include "../ref.h"
#include "container_reads.h"
#include "type_error.h"
#include "write_float.h"
#include "write_fragment.h"
#include "write_int.h"
#include "write_key.h"
#include "write_str.h"

namespace korvel {
namespace {

// Entered: a list, tuple or dict was opened and its frame pushed; its
// children are written next. Unsupported: no writer takes the value's type.
// Deferred: a container written in place met a child that is not plain;
// the Continuation says where to go on.
enum class Dispatch : uint8_t { Written, Entered, Failed, Unsupported, Deferred };

KORVEL_INLINE Dispatch written_if(bool ok) { return ok ? Dispatch::Written : Dispatch::Failed; }

KORVEL_NOINLINE bool fail_cycle(EncoderState& state) {
    return state.fail(ErrorCarrier::lazy(PyExc_ValueError, "cycle detected"));
}

// Made before the opening bracket is written. `accounted`: references to
// the container that the caller knows to exist and that are no frame's:
// the slot of the parent it was read from, with no Python code run since,
// and the caller's own reference when it took one.
KORVEL_INLINE bool cycle_check(EncoderState& state, PyObject* container, [[maybe_unused]] Py_ssize_t accounted) {
    CycleSet* cycles = state.cycles;
    if (cycles == nullptr) return true;
#ifndef Py_GIL_DISABLED
    // Every container on the path is held by its frame (object_hook's
    // inputs on the path are never lists, tuples or dicts): it has a
    // reference beyond those accounted for, so a container with no more is
    // not on the path. With the global lock the count is exact; the
    // free-threaded build's is not, and there the path is always asked.
    if (Py_REFCNT(container) <= accounted) return true;
#endif
    return !cycles->contains(container) || fail_cycle(state);
}

// The same for a writer with no path: the root's children written before
// the root has a frame. The root is the only container it could meet, and
// no Python code runs that could empty it.
KORVEL_INLINE bool cycle_check(WriterState&, PyObject*, Py_ssize_t) { return true; }

KORVEL_INLINE bool cycle_push(EncoderState& state, PyObject* container) {
    CycleSet* cycles = state.cycles;
    return cycles == nullptr || cycles->push(container) || state.fail_no_memory();
}

// For a container the caller holds.
KORVEL_INLINE bool cycle_enter(EncoderState& state, PyObject* container) {
    return cycle_check(state, container, 1) && cycle_push(state, container);
}

KORVEL_INLINE void cycle_leave(EncoderState& state) {
    if (state.cycles != nullptr) state.cycles->pop();
}

// Writes the closing bracket of a container in place of the ',' that
// follows its last child (if it has one), then the ',' that follows the
// container.
KORVEL_INLINE bool write_closing(WriterState& state, char bracket) {
    char* p = state.room(2);
    if (KORVEL_UNLIKELY(p == nullptr)) return false;
    if (p[-1] == ',') {
        p[-1] = bracket;
    } else {
        *p++ = bracket;
    }
    *p++ = ',';
    state.output.commit(p);
    return true;
}

// The same for a container on the cycle path, which it leaves.
KORVEL_INLINE bool close_container(EncoderState& state, char bracket) {
    if (!write_closing(state, bracket)) return false;
    cycle_leave(state);
    return true;
}

// The same for the top frame's container, whose frame is dropped.
KORVEL_INLINE bool close_top(EncoderState& state, char bracket) {
    if (!close_container(state, bracket)) return false;
    state.stack.pop();
    return true;
}

// Writes the opening bracket and pushes the container's frame, which takes
// a new reference; the children follow from the traversal loop.
KORVEL_INLINE Dispatch enter(EncoderState& state, PyObject* container, char bracket, const EncodeFrame& frame) {
    if (!state.push_byte(bracket)) return Dispatch::Failed;
    if (!state.stack.push(frame)) {
        state.fail_no_memory();
        return Dispatch::Failed;
    }
    Py_INCREF(container);
    return Dispatch::Entered;
}

KORVEL_INLINE Dispatch enter_sequence(EncoderState& state, PyObject* container, bool is_tuple) {
    if (!cycle_enter(state, container)) return Dispatch::Failed;
    // A plain read: the length that bounds what is written.
    size_t length = static_cast<size_t>(is_tuple ? PyTuple_GET_SIZE(container) : PyList_GET_SIZE(container));
    return enter(state, container, '[', EncodeFrame::for_sequence(container, length, is_tuple));
}

KORVEL_INLINE Dispatch enter_dict(EncoderState& state, PyObject* dict) {
    if (!cycle_enter(state, dict)) return Dispatch::Failed;
    return enter(state, dict, '{', EncodeFrame::for_dict(dict, PyDict_GET_SIZE(dict)));
}

// All supported types, in the order that decides which writer takes a
// value; subclasses are read through their base type's storage, never
// through their overridden methods.
KORVEL_NOINLINE Dispatch dispatch_in_order(EncoderState& state, PyObject* value) {
    if (value == Py_None) return written_if(state.append_literal("null,"));
    if (value == Py_True) return written_if(state.append_literal("true,"));
    if (value == Py_False) return written_if(state.append_literal("false,"));
    PyTypeObject* type = Py_TYPE(value);
    if (PyType_HasFeature(type, Py_TPFLAGS_UNICODE_SUBCLASS)) return written_if(write_str(state, value));
    if (PyType_HasFeature(type, Py_TPFLAGS_LONG_SUBCLASS)) return written_if(write_int(state, value, ','));
    if (type == &PyFloat_Type || PyType_IsSubtype(type, &PyFloat_Type)) return written_if(write_float(state, value));
    if (PyType_HasFeature(type, Py_TPFLAGS_LIST_SUBCLASS)) return enter_sequence(state, value, false);
    if (PyType_HasFeature(type, Py_TPFLAGS_TUPLE_SUBCLASS)) return enter_sequence(state, value, true);
    if (PyType_HasFeature(type, Py_TPFLAGS_DICT_SUBCLASS)) return enter_dict(state, value);
    if (is_fragment(value)) return written_if(write_fragment(state, value));
    return Dispatch::Unsupported;
}

// The plain writes (see container_reads.h): the exact str and float types,
// exact ints within 64 bits, the three literals and empty containers of
// the exact types, written in place with no Python code run. They exclude
// one another and every other type, so the writer chosen is the one
// dispatch_in_order would choose. Unsupported: any other value, nothing
// written.
KORVEL_INLINE Dispatch write_int_plain(WriterState& state, PyObject* value) {
    IntWrite outcome = write_int_within_64_bits(state, value, ',');
    if (KORVEL_LIKELY(outcome != IntWrite::Beyond64Bits)) return written_if(outcome == IntWrite::Written);
    return Dispatch::Unsupported;
}

KORVEL_INLINE Dispatch write_literal(WriterState& state, PyObject* value) {
    if (value == Py_None) return written_if(state.append_literal("null,"));
    if (value == Py_True) return written_if(state.append_literal("true,"));
    if (value == Py_False) return written_if(state.append_literal("false,"));
    return Dispatch::Unsupported;
}

// An empty list, tuple or dict of the exact types: its brackets, after its
// cycle check (an object_hook may have emptied a container on the path).
// Most documents hold many; written in place, they need no frame.
template <class State>
KORVEL_INLINE Dispatch write_empty_container(State& state, PyObject* value, PyTypeObject* type) {
    bool empty = type == &PyList_Type    ? PyList_GET_SIZE(value) == 0
                 : type == &PyDict_Type  ? PyDict_GET_SIZE(value) == 0
                 : type == &PyTuple_Type ? PyTuple_GET_SIZE(value) == 0
                                         : false;
    if (!empty) return Dispatch::Unsupported;
    // Lent, or held by the caller: one reference accounted for.
    if (!cycle_check(state, value, 1)) return Dispatch::Failed;
    return written_if(type == &PyDict_Type ? state.append_literal("{},") : state.append_literal("[],"));
}

template <class State>
KORVEL_INLINE Dispatch write_plain(State& state, PyObject* value) {
    PyTypeObject* type = Py_TYPE(value);
    if (type == &PyUnicode_Type) return written_if(write_str(state, value));
    if (type == &PyLong_Type) return write_int_plain(state, value);
    if (type == &PyFloat_Type) return written_if(write_float(state, value));
    Dispatch outcome = write_literal(state, value);
    if (outcome != Dispatch::Unsupported) return outcome;
    return write_empty_container(state, value, type);
}

// Every value, held by the caller: plain values in place, the exact
// container types entered with their frame, the rest in order.
KORVEL_INLINE Dispatch dispatch_value(EncoderState& state, PyObject* value) {
    Dispatch outcome = write_plain(state, value);
    if (outcome != Dispatch::Unsupported) return outcome;
    PyTypeObject* type = Py_TYPE(value);
    if (type == &PyDict_Type) return enter_dict(state, value);
    if (type == &PyList_Type) return enter_sequence(state, value, false);
    if (type == &PyTuple_Type) return enter_sequence(state, value, true);
    return dispatch_in_order(state, value);
}

KORVEL_NOINLINE Dispatch fail_unsupported(EncoderState& state, PyObject* value) {
    // Held: str() of the type may run code that drops the value's type.
    Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(value)));
    state.fail(type_error("cannot serialize type as JSON: ", type.get()));
    return Dispatch::Failed;
}

// Gives object_hook its one chance to convert an unsupported value. While
// the hook runs, and while a container it returned is written, the value's
// identity stands on the cycle path.
KORVEL_NOINLINE Dispatch convert_with_hook(EncoderState& state, PyObject* value) {
    if (state.object_hook == nullptr) return fail_unsupported(state, value);
    if (CycleSet* cycles = state.cycles) {
        if (cycles->contains(value)) {
            fail_cycle(state);
            return Dispatch::Failed;
        }
        if (!cycles->push(value)) {
            state.fail_no_memory();
            return Dispatch::Failed;
        }
    }
    Ref result = Ref::steal(PyObject_CallOneArg(state.object_hook, value));
    if (!result) {
        state.fail_raised();
        return Dispatch::Failed;
    }
    Dispatch outcome = dispatch_value(state, result.get());
    // An entered container's identity replaces the value's on the path: the
    // container's own entry is the one removed here.
    cycle_leave(state);
    if (outcome == Dispatch::Entered && state.cycles != nullptr) {
        state.stack.top().hook_input = Py_NewRef(value);
    }
    // The hook is not asked again about its own result.
    if (outcome == Dispatch::Unsupported) return fail_unsupported(state, result.get());
    return outcome;
}

// Writes a value, or enters it when it is a container (with a frame).
// `child` is a strong reference, released here (an entered container is
// then held by its frame).
KORVEL_INLINE Dispatch write_framed_child(EncoderState& state, PyObject* child) {
    Dispatch outcome = dispatch_value(state, child);
    if (KORVEL_UNLIKELY(outcome == Dispatch::Unsupported)) outcome = convert_with_hook(state, child);
    Py_DECREF(child);
    return outcome;
}

// Gives a container that was written in place up to a child that is not
// plain its frame, which takes over the container's reference, and leaves
// that child (a strong reference) to the traversal loop, which writes it
// next (and may write it in place in turn). The container joins the cycle
// path only now: a cycle through it passes through such a child, so
// containers of plain values never need to be on the path.
KORVEL_NOINLINE Dispatch continue_with_frame(EncoderState& state, const Continuation& next) {
    if (!cycle_push(state, next.frame.container())) {
        Py_DECREF(next.child);
        Py_DECREF(next.frame.container());
        return Dispatch::Failed;
    }
    if (!state.stack.push(next.frame)) {
        cycle_leave(state);
        Py_DECREF(next.child);
        Py_DECREF(next.frame.container());
        state.fail_no_memory();
        return Dispatch::Failed;
    }
    state.stack.set_pending(next.child, next.accounted);
    return Dispatch::Entered;
}

// A list or tuple (`container`, a strong reference, released here) written
// in place while its items are plain: most containers hold no other
// container, and these need no frame. At an item that is not plain:
// Deferred, with the container and that item in `next`. Its cycle check is
// the caller's.
template <bool IsTuple, class State>
KORVEL_INLINE Dispatch write_sequence_in_place(State& state, PyObject* container, Continuation& next) {
    size_t length = static_cast<size_t>(IsTuple ? PyTuple_GET_SIZE(container) : PyList_GET_SIZE(container));
    // Empty (many documents hold as many as full ones): no reads.
    if (!(length == 0 ? state.append_literal("[],") : state.push_byte('['))) {
        Py_DECREF(container);
        return Dispatch::Failed;
    }
    if (length == 0) {
        Py_DECREF(container);
        return Dispatch::Written;
    }
    ItemReader<IsTuple> reader(container, length);
    for (size_t index = 0;;) {
        PyObject* item = reader.next(index, length);
        if (item == nullptr) {
            reader.release();
            bool closed = write_closing(state, ']');
            Py_DECREF(container);
            return written_if(closed);
        }
        index++;
        Dispatch outcome = write_plain(state, item);
        if (KORVEL_LIKELY(outcome != Dispatch::Unsupported)) {
            reader.done(item);
            if (KORVEL_LIKELY(outcome == Dispatch::Written)) continue;
            reader.release();
            Py_DECREF(container);
            return outcome;
        }
        next.frame = EncodeFrame::for_sequence(container, length, IsTuple);
        next.frame.sequence.next_index = index;
        next.child = reader.own(item);
        // Taken from the sequence while it holds it.
        next.accounted = 2;
        return Dispatch::Deferred;
    }
}

// A member whose key is not an exact str, written after the reader lets
// the dict go: the key's writer may run Python code (a large int's
// conversion, str() of its type for the error). When the value is not
// plain (Unsupported) it is left in `value`, a strong reference, for the
// caller.
template <class State>
KORVEL_NOINLINE Dispatch write_member_with_other_key(State& state, DictReader& reader, PyObject* key,
                                                     PyObject*& value) {
    reader.own(key, value);
    bool key_written = write_other_key(state, key);
    Py_DECREF(key);
    Dispatch outcome = key_written ? write_plain(state, value) : Dispatch::Failed;
    if (outcome != Dispatch::Unsupported) Py_DECREF(value);
    return outcome;
}

// The same for a dict.
template <class State>
KORVEL_INLINE Dispatch write_dict_in_place(State& state, PyObject* dict, Continuation& next) {
    Py_ssize_t size = PyDict_GET_SIZE(dict);
    // Empty: no reader, no critical section.
    if (!(size == 0 ? state.append_literal("{},") : state.push_byte('{'))) {
        Py_DECREF(dict);
        return Dispatch::Failed;
    }
    if (size == 0) {
        Py_DECREF(dict);
        return Dispatch::Written;
    }
    next.frame = EncodeFrame::for_dict(dict, size);
    DictReader reader;
    for (;;) {
        PyObject* key;
        PyObject* value;
        DictStep step = reader.next(next.frame.dict, key, value, state.error);
        if (step != DictStep::Item) {
            bool closed = step == DictStep::End && write_closing(state, '}');
            Py_DECREF(dict);
            return written_if(closed);
        }
        Dispatch outcome;
        if (KORVEL_LIKELY(Py_TYPE(key) == &PyUnicode_Type)) {
            // Key and plain value written while the reader holds the dict.
            outcome = write_str_key(state, key) ? write_plain(state, value) : Dispatch::Failed;
            if (KORVEL_LIKELY(outcome == Dispatch::Written)) continue;
            if (outcome == Dispatch::Unsupported) {
                next.child = reader.own(value);
                // Read from the dict while it holds it.
                next.accounted = 2;
                return Dispatch::Deferred;
            }
            reader.release();
        } else {
            outcome = write_member_with_other_key(state, reader, key, value);
            if (outcome == Dispatch::Written) continue;
            if (outcome == Dispatch::Unsupported) {
                next.child = value;
                // The key's writer may have run Python code: only the
                // value's own reference is accounted for.
                next.accounted = 1;
                return Dispatch::Deferred;
            }
        }
        Py_DECREF(dict);
        return outcome;
    }
}

enum class ContainerKind { Dict, List, Tuple };

// A list, tuple or dict child (a strong reference, released here), after
// its cycle check: written in place, or entered with its frame at its
// first child that is not plain.
template <ContainerKind Kind>
KORVEL_INLINE Dispatch write_container_child(EncoderState& state, PyObject* container, Py_ssize_t accounted) {
    if (!cycle_check(state, container, accounted)) {
        Py_DECREF(container);
        return Dispatch::Failed;
    }
    Continuation next;
    Dispatch outcome = Kind == ContainerKind::Dict
                           ? write_dict_in_place(state, container, next)
                           : write_sequence_in_place<Kind == ContainerKind::Tuple>(state, container, next);
    if (KORVEL_LIKELY(outcome != Dispatch::Deferred)) return outcome;
    return continue_with_frame(state, next);
}

// Writes any child, a strong reference, released here: plain values, and
// lists, tuples and dicts while their children are plain, in place;
// anything else as write_framed_child does. The tests come in the order of
// how common each type is. `accounted` as for cycle_check.
KORVEL_INLINE Dispatch write_child(EncoderState& state, PyObject* child, Py_ssize_t accounted) {
    PyTypeObject* type = Py_TYPE(child);
    Dispatch outcome;
    if (type == &PyUnicode_Type) {
        outcome = written_if(write_str(state, child));
    } else if (type == &PyLong_Type) {
        // At any size: the child is held.
        outcome = written_if(write_int(state, child, ','));
    } else if (type == &PyFloat_Type) {
        outcome = written_if(write_float(state, child));
    } else if (type == &PyDict_Type) {
        return write_container_child<ContainerKind::Dict>(state, child, accounted);
    } else if (type == &PyList_Type) {
        return write_container_child<ContainerKind::List>(state, child, accounted);
    } else if (type == &PyTuple_Type) {
        return write_container_child<ContainerKind::Tuple>(state, child, accounted);
    } else {
        outcome = write_literal(state, child);
        if (outcome == Dispatch::Unsupported) return write_framed_child(state, child);
    }
    Py_DECREF(child);
    return outcome;
}

// Writes the items of the top frame's list or tuple until one is a
// container (whose frame is then on top), or none is left and the sequence
// is closed. False on failure.
KORVEL_INLINE bool advance_sequence(EncoderState& state, SequenceFrame& sequence) {
    for (;;) {
        size_t index = sequence.next_index;
        bool is_tuple = sequence.is_tuple;
        // Most items here are containers: taken as strong references.
        PyObject* item = take_sequence_item(sequence.container, is_tuple, index, sequence.length_at_entry);
        if (item == nullptr) return close_top(state, ']');
        // Updated first: entering the item may move the frame.
        sequence.next_index = index + 1;
        // Taken from the sequence while it holds it.
        Dispatch outcome = write_child(state, item, 2);
        if (outcome != Dispatch::Written) return outcome == Dispatch::Entered;
    }
}

// The same for the members of the top frame's dict: key and ':', then the
// value.
KORVEL_INLINE bool advance_dict(EncoderState& state, DictFrame& frame) {
    DictReader reader;
    for (;;) {
        PyObject* key;
        PyObject* value;
        switch (reader.next(frame, key, value, state.error)) {
            case DictStep::End:
                return close_top(state, '}');
            case DictStep::Mutated:
                return false;
            case DictStep::Item:
                break;
        }
        Dispatch outcome;
        if (KORVEL_LIKELY(Py_TYPE(key) == &PyUnicode_Type)) {
            // Key and plain value written while the reader holds the dict.
            if (!write_str_key(state, key)) return false;
            outcome = write_plain(state, value);
            if (outcome == Dispatch::Unsupported) outcome = write_child(state, reader.own(value), 2);
        } else {
            outcome = write_member_with_other_key(state, reader, key, value);
            if (outcome == Dispatch::Unsupported) outcome = write_child(state, value, 1);
        }
        if (outcome != Dispatch::Written) return outcome == Dispatch::Entered;
    }
}

// Writes the open containers' remaining children until no frame is left.
bool traverse(EncoderState& state) {
    EncodeStack& stack = state.stack;
    for (;;) {
        Py_ssize_t accounted;
        if (PyObject* child = stack.take_pending(accounted)) {
            if (write_child(state, child, accounted) == Dispatch::Failed) return false;
            continue;
        }
        if (stack.empty()) break;
        EncodeFrame& frame = stack.top();
        bool ok = frame.kind == EncodeFrame::Kind::Sequence ? advance_sequence(state, frame.sequence)
                                                             : advance_dict(state, frame.dict);
        if (!ok) return false;
    }
    return true;
}

// The root's ',' is dropped at the end.
KORVEL_INLINE void drop_last_comma(WriterState& state) { state.output.commit(state.output.end() - 1); }

}  // namespace

// Every value is written with a ',' after it, which the closing bracket of
// its container replaces when it is the last child.
RootWrite write_root_in_place(WriterState& state, PyObject* root, Continuation& next) {
    PyTypeObject* type = Py_TYPE(root);
    Dispatch outcome;
    // The root is held by the caller for the whole call, so it may be
    // written at any size (a large int's conversion runs Python code).
    if (type == &PyDict_Type) {
        outcome = write_dict_in_place(state, Py_NewRef(root), next);
    } else if (type == &PyList_Type) {
        outcome = write_sequence_in_place<false>(state, Py_NewRef(root), next);
    } else if (type == &PyLong_Type) {
        outcome = written_if(write_int(state, root, ','));
    } else if (type == &PyTuple_Type) {
        outcome = write_sequence_in_place<true>(state, Py_NewRef(root), next);
    } else {
        outcome = write_plain(state, root);
    }
    switch (outcome) {
        case Dispatch::Written:
            drop_last_comma(state);
            return RootWrite::Written;
        case Dispatch::Deferred:
            return RootWrite::Continue;
        case Dispatch::Unsupported:
            return RootWrite::Traverse;
        default:
            return RootWrite::Failed;
    }
}

namespace {

// The rest of the document once its first step (`started`) is made.
KORVEL_INLINE bool traverse_to_end(EncoderState& state, Dispatch started) {
    if (started == Dispatch::Failed || !traverse(state)) return false;
    drop_last_comma(state);
    return true;
}

}  // namespace

bool run_traversal(EncoderState& state, PyObject* root) {
    // The caller's reference and this one.
    return traverse_to_end(state, write_child(state, Py_NewRef(root), 2));
}

bool resume_traversal(EncoderState& state, const Continuation& next) {
    return traverse_to_end(state, continue_with_frame(state, next));
}

}  // namespace korvel
