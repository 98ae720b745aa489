// The cycle path: the identities of the open containers (and of a value
// being converted by object_hook), kept in a CycleSet that the traversal
// brings up to its frames only when a container must be looked up. Most
// containers never are (see may_be_on_path), so most documents never
// fill it.
#pragma once

#include "encoder_state.h"

namespace korvel {

// Whether `container`, met through a reference that the traversal knows of
// (the slot of the container it was read from, with no Python code run
// since, or the traversal's own), may be on the path. Every container on
// the path is held by its frame (object_hook's inputs on the path are never
// lists, tuples or dicts): one met again has that reference as well as the
// one it was met through, so a container with no more than one is not on
// the path. With the global lock the count is exact; the free-threaded
// build's is not, and there the path is always asked.
KORVEL_INLINE bool may_be_on_path([[maybe_unused]] PyObject* container) {
#ifdef Py_GIL_DISABLED
    return true;
#else
    return Py_REFCNT(container) > 1;
#endif
}

enum class PathLookup : uint8_t { Absent, Present, NoMemory };

// Brings the path up to the frames below and at `top`, then looks
// `container` up in it.
KORVEL_COLD PathLookup sync_and_look_up(EncoderState& state, EncodeFrame* top, PyObject* container);

// The same, in line where the path lacks at most the top frame: on the
// free-threaded build, where every container is looked up, that is nearly
// always.
KORVEL_INLINE PathLookup look_up_on_path(EncoderState& state, EncodeFrame* top, PyObject* container) {
    CycleSet* cycles = state.cycles;
    size_t depth = state.stack.depth(top);
    if (cycles == nullptr || state.synced + 1 < depth) return sync_and_look_up(state, top, container);
    if (state.synced != depth) {
        if (!cycles->push(top->identity())) return PathLookup::NoMemory;
        top->work |= EncodeFrame::OnPath;
        state.synced = depth;
    }
    return cycles->contains(container) ? PathLookup::Present : PathLookup::Absent;
}

// Puts the value that object_hook is about to convert on the path (the
// path brought up to `top` first). False, with the failure recorded, when
// it is there already (a cycle) or memory ran out.
KORVEL_COLD bool enter_conversion(EncoderState& state, EncodeFrame* top, PyObject* value);

// The conversion's result was written: its value leaves the path and is
// let go.
KORVEL_COLD void finish_conversion(EncoderState& state);

// The conversion's result is the container of the new frame `top`: the
// value's identity on the path stands for it until it closes.
KORVEL_COLD void conversion_entered(EncoderState& state, EncodeFrame* top);

// Closes the frame `top` with some work: its identity leaves the path, and
// its references are released (finalizers may run).
KORVEL_INLINE void close_frame(EncoderState& state, EncodeFrame* top) {
    uint8_t work = top->work;
    if ((work & EncodeFrame::OnPath) != 0) {
        state.cycles->pop();
        state.synced--;
    }
    if (KORVEL_UNLIKELY((work & EncodeFrame::HookInput) != 0)) Py_DECREF(top->hook_input);
    if ((work & EncodeFrame::Held) != 0) Py_DECREF(top->container);
}

}  // namespace korvel
