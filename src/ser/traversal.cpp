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
enum class Dispatch : uint8_t { Written, Entered, Failed, Unsupported };

KORVEL_INLINE Dispatch written_if(bool ok) { return ok ? Dispatch::Written : Dispatch::Failed; }

KORVEL_NOINLINE bool fail_cycle(EncoderState& state) {
    return state.fail(ErrorCarrier::lazy(PyExc_ValueError, "cycle detected"));
}

// Made before the opening bracket is written.
KORVEL_INLINE bool cycle_enter(EncoderState& state, PyObject* container) {
    CycleSet* cycles = state.cycles;
    if (cycles == nullptr) return true;
    if (cycles->contains(container)) return fail_cycle(state);
    return cycles->push(container) || state.fail_no_memory();
}

KORVEL_INLINE void cycle_leave(EncoderState& state) {
    if (state.cycles != nullptr) state.cycles->pop();
}

// Writes the closing bracket of the top frame's container in place of the
// ',' that follows its last child (if it has one), then the ',' that
// follows the container; drops the frame.
KORVEL_INLINE bool close_top(EncoderState& state, char bracket) {
    char* p = state.room(2);
    if (KORVEL_UNLIKELY(p == nullptr)) return false;
    if (p[-1] == ',') {
        p[-1] = bracket;
    } else {
        *p++ = bracket;
    }
    *p++ = ',';
    state.output.commit(p);
    cycle_leave(state);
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

// The exact built-in types and the three literals are tested first; they
// exclude one another, so the writer chosen is the one dispatch_in_order
// would choose.
KORVEL_INLINE Dispatch dispatch_value(EncoderState& state, PyObject* value) {
    PyTypeObject* type = Py_TYPE(value);
    if (type == &PyUnicode_Type) return written_if(write_str(state, value));
    if (type == &PyLong_Type) return written_if(write_int(state, value, ','));
    if (type == &PyFloat_Type) return written_if(write_float(state, value));
    if (type == &PyDict_Type) return enter_dict(state, value);
    if (type == &PyList_Type) return enter_sequence(state, value, false);
    if (type == &PyTuple_Type) return enter_sequence(state, value, true);
    if (value == Py_None) return written_if(state.append_literal("null,"));
    if (value == Py_True) return written_if(state.append_literal("true,"));
    if (value == Py_False) return written_if(state.append_literal("false,"));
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

// Writes a child, or enters it when it is a container. `child` is a new
// reference, held until the child is written (an entered container is
// then held by its frame).
KORVEL_INLINE Dispatch write_child(EncoderState& state, PyObject* child) {
    Dispatch outcome = dispatch_value(state, child);
    if (KORVEL_UNLIKELY(outcome == Dispatch::Unsupported)) outcome = convert_with_hook(state, child);
    Py_DECREF(child);
    return outcome;
}

// Writes the items of the top frame's list or tuple until one is a container (whose frame is then on top), or
// none is left and the sequence is closed. False on failure.
KORVEL_INLINE bool advance_sequence(EncoderState& state, SequenceFrame& sequence) {
    for (;;) {
        size_t index = sequence.next_index;
        PyObject* item = fetch_sequence_item(sequence.container, sequence.is_tuple, index, sequence.length_at_entry);
        if (item == nullptr) return close_top(state, ']');
        // Updated first: entering the item may move the frame.
        sequence.next_index = index + 1;
        switch (write_child(state, item)) {
            case Dispatch::Written:
                continue;
            case Dispatch::Entered:
                return true;
            default:
                return false;
        }
    }
}

// The same for the members of the top frame's dict: key and ':', then the
// value.
KORVEL_INLINE bool advance_dict(EncoderState& state, DictFrame& frame) {
    for (;;) {
        PyObject* key;
        PyObject* value;
        switch (next_dict_item(frame, key, value, state.error)) {
            case DictStep::End:
                return close_top(state, '}');
            case DictStep::Mutated:
                return false;
            case DictStep::Item:
                break;
        }
        bool key_written = write_key(state, key);
        Py_DECREF(key);
        if (!key_written) {
            Py_DECREF(value);
            return false;
        }
        switch (write_child(state, value)) {
            case Dispatch::Written:
                continue;
            case Dispatch::Entered:
                return true;
            default:
                return false;
        }
    }
}

}  // namespace

// Every value is written with a ',' after it, which the closing bracket of
// its container replaces when it is the last child; the root's is dropped
// at the end.
ErrorCarrier run_traversal(EncoderState& state, PyObject* root) {
    if (write_child(state, Py_NewRef(root)) == Dispatch::Failed) return std::move(state.error);
    EncodeStack& stack = state.stack;
    while (!stack.empty()) {
        EncodeFrame& frame = stack.top();
        bool ok = frame.kind == EncodeFrame::Kind::Sequence ? advance_sequence(state, frame.sequence)
                                                             : advance_dict(state, frame.dict);
        if (!ok) return std::move(state.error);
    }
    state.output.commit(state.output.end() - 1);
    return {};
}

}  // namespace korvel
