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

// Descend: a container was entered or advanced, its frame is on top of the
// stack and `child` holds the value to write next.
enum class StepOutcome : uint8_t { Done, Descend, Failed };
// Unsupported: no writer takes the value's type.
enum class DispatchOutcome : uint8_t { Written, Descend, Failed, Unsupported };

KORVEL_INLINE DispatchOutcome written_if(bool ok) { return ok ? DispatchOutcome::Written : DispatchOutcome::Failed; }

KORVEL_INLINE StepOutcome to_step(DispatchOutcome outcome) {
    switch (outcome) {
        case DispatchOutcome::Written:
            return StepOutcome::Done;
        case DispatchOutcome::Descend:
            return StepOutcome::Descend;
        default:
            return StepOutcome::Failed;
    }
}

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

// Writes the closing bracket of the top frame's container and drops the
// frame.
KORVEL_INLINE StepOutcome close_top(EncoderState& state, char bracket) {
    if (!state.push_byte(bracket)) return StepOutcome::Failed;
    cycle_leave(state);
    state.stack.pop();
    return StepOutcome::Done;
}

// Fetches the next child of the top frame into `child` after writing its
// separator (none before the first child), or closes the container. The
// frame is advanced in place: on failure it stays on the stack, whose
// owner releases it.
KORVEL_INLINE StepOutcome advance_frame(EncoderState& state, Ref& child, bool first) {
    EncodeFrame& frame = state.stack.top();
    if (frame.kind == EncodeFrame::Kind::Sequence) {
        SequenceFrame& sequence = frame.sequence;
        PyObject* item = fetch_sequence_item(sequence.container, sequence.is_tuple, sequence.next_index,
                                             sequence.length_at_entry);
        if (item == nullptr) return close_top(state, ']');
        child = Ref::steal(item);
        sequence.next_index++;
        if (!first && !state.push_byte(',')) return StepOutcome::Failed;
        return StepOutcome::Descend;
    }
    PyObject* key;
    PyObject* value;
    switch (next_dict_item(frame.dict, key, value, state.error)) {
        case DictStep::End:
            return close_top(state, '}');
        case DictStep::Mutated:
            return StepOutcome::Failed;
        case DictStep::Item:
            break;
    }
    child = Ref::steal(value);
    Ref held_key = Ref::steal(key);
    if (!first && !state.push_byte(',')) return StepOutcome::Failed;
    if (!write_key(state, key)) return StepOutcome::Failed;
    return StepOutcome::Descend;
}

// Writes the opening bracket and pushes the container's frame (which takes
// its own reference), then moves to the first child.
KORVEL_INLINE DispatchOutcome enter(EncoderState& state, PyObject* container, char bracket, const EncodeFrame& frame,
                                    Ref& child) {
    if (!state.push_byte(bracket)) return DispatchOutcome::Failed;
    if (!state.stack.push(frame)) {
        state.fail_no_memory();
        return DispatchOutcome::Failed;
    }
    Py_INCREF(container);
    switch (advance_frame(state, child, true)) {
        case StepOutcome::Done:
            return DispatchOutcome::Written;
        case StepOutcome::Descend:
            return DispatchOutcome::Descend;
        default:
            return DispatchOutcome::Failed;
    }
}

KORVEL_INLINE DispatchOutcome enter_sequence(EncoderState& state, PyObject* container, bool is_tuple, Ref& child) {
    if (!cycle_enter(state, container)) return DispatchOutcome::Failed;
    // A plain read: the length that bounds what is written.
    size_t length = static_cast<size_t>(is_tuple ? PyTuple_GET_SIZE(container) : PyList_GET_SIZE(container));
    return enter(state, container, '[', EncodeFrame::for_sequence(container, length, is_tuple), child);
}

KORVEL_INLINE DispatchOutcome enter_dict(EncoderState& state, PyObject* dict, Ref& child) {
    if (!cycle_enter(state, dict)) return DispatchOutcome::Failed;
    return enter(state, dict, '{', EncodeFrame::for_dict(dict, PyDict_GET_SIZE(dict)), child);
}

// All supported types, in the order that decides which writer takes a
// value; subclasses are read through their base type's storage, never
// through their overridden methods.
KORVEL_NOINLINE DispatchOutcome dispatch_in_order(EncoderState& state, PyObject* value, Ref& child) {
    if (value == Py_None) return written_if(state.append_literal("null"));
    if (value == Py_True) return written_if(state.append_literal("true"));
    if (value == Py_False) return written_if(state.append_literal("false"));
    PyTypeObject* type = Py_TYPE(value);
    if (PyType_HasFeature(type, Py_TPFLAGS_UNICODE_SUBCLASS)) return written_if(write_str(state, value));
    if (PyType_HasFeature(type, Py_TPFLAGS_LONG_SUBCLASS)) return written_if(write_int(state, value));
    if (type == &PyFloat_Type || PyType_IsSubtype(type, &PyFloat_Type)) return written_if(write_float(state, value));
    if (PyType_HasFeature(type, Py_TPFLAGS_LIST_SUBCLASS)) return enter_sequence(state, value, false, child);
    if (PyType_HasFeature(type, Py_TPFLAGS_TUPLE_SUBCLASS)) return enter_sequence(state, value, true, child);
    if (PyType_HasFeature(type, Py_TPFLAGS_DICT_SUBCLASS)) return enter_dict(state, value, child);
    if (is_fragment(value)) return written_if(write_fragment(state, value));
    return DispatchOutcome::Unsupported;
}

// The exact built-in types are tested first; they exclude one another and
// the identities of None, True and False, so the writer chosen is the one
// dispatch_in_order would choose.
KORVEL_INLINE DispatchOutcome dispatch_value(EncoderState& state, PyObject* value, Ref& child) {
    PyTypeObject* type = Py_TYPE(value);
    if (type == &PyUnicode_Type) return written_if(write_str(state, value));
    if (type == &PyLong_Type) return written_if(write_int(state, value));
    if (type == &PyFloat_Type) return written_if(write_float(state, value));
    if (type == &PyDict_Type) return enter_dict(state, value, child);
    if (type == &PyList_Type) return enter_sequence(state, value, false, child);
    if (type == &PyTuple_Type) return enter_sequence(state, value, true, child);
    return dispatch_in_order(state, value, child);
}

KORVEL_NOINLINE StepOutcome fail_unsupported(EncoderState& state, PyObject* value) {
    // Held: str() of the type may run code that drops the value's type.
    Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(value)));
    state.fail(type_error("cannot serialize type as JSON: ", type.get()));
    return StepOutcome::Failed;
}

// Gives object_hook its one chance to convert an unsupported value. While
// the hook runs, and while a container it returned is written, the value's
// identity stands on the cycle path.
KORVEL_NOINLINE StepOutcome convert_with_hook(EncoderState& state, PyObject* value, Ref& child) {
    if (state.object_hook == nullptr) return fail_unsupported(state, value);
    if (CycleSet* cycles = state.cycles) {
        if (cycles->contains(value)) {
            fail_cycle(state);
            return StepOutcome::Failed;
        }
        if (!cycles->push(value)) {
            state.fail_no_memory();
            return StepOutcome::Failed;
        }
    }
    Ref result = Ref::steal(PyObject_CallOneArg(state.object_hook, value));
    if (!result) {
        state.fail_raised();
        return StepOutcome::Failed;
    }
    DispatchOutcome outcome = dispatch_value(state, result.get(), child);
    // An entered container's identity replaces the value's on the path: the
    // container's own entry is the one removed here.
    cycle_leave(state);
    if (outcome == DispatchOutcome::Descend && state.cycles != nullptr) {
        state.stack.top().hook_input = Py_NewRef(value);
    }
    // The hook is not asked again about its own result.
    if (outcome == DispatchOutcome::Unsupported) return fail_unsupported(state, result.get());
    return to_step(outcome);
}

KORVEL_INLINE StepOutcome encode_step(EncoderState& state, PyObject* value, Ref& child) {
    DispatchOutcome outcome = dispatch_value(state, value, child);
    if (KORVEL_LIKELY(outcome != DispatchOutcome::Unsupported)) return to_step(outcome);
    return convert_with_hook(state, value, child);
}

}  // namespace

ErrorCarrier run_traversal(EncoderState& state, PyObject* root) {
    Ref child;
    StepOutcome outcome = encode_step(state, root, child);
    for (;;) {
        switch (outcome) {
            case StepOutcome::Descend: {
                // Held until its step is over, whatever the step runs.
                Ref value = std::move(child);
                outcome = encode_step(state, value.get(), child);
                break;
            }
            case StepOutcome::Done:
                if (state.stack.empty()) return {};
                outcome = advance_frame(state, child, false);
                break;
            case StepOutcome::Failed:
                return std::move(state.error);
        }
    }
}

}  // namespace korvel
