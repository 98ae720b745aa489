/*
 * Fills the cycle path only when a lookup or conversion needs it. enter_conversion pushes the
 * value above the synced frames; then either finish_conversion pops it, or conversion_entered
 * hands the entry to the new frame and close_frame pops it.
 */
#include "cycle_path.h"

namespace korvel {
namespace {

// The path brought up to the frames below and at `top`, each frame's
// identity pushed in order. False when memory ran out.
bool sync_path(EncoderState& state, EncodeFrame* top) {
    CycleSet* cycles = state.cycle_set();
    size_t depth = state.stack.depth(top);
    EncodeFrame* root = state.stack.root();
    for (size_t i = state.synced + 1; i <= depth; i++) {
        if (!cycles->push(root[i].identity())) return false;
        root[i].work |= EncodeFrame::OnPath;
        // Advanced after each push, so a failure leaves it matching the path: from synced 1 to
        // depth 3, failing on frame 3 leaves 2.
        state.synced = i;
    }
    return true;
}

}  // namespace

PathLookup sync_and_look_up(EncoderState& state, EncodeFrame* top, PyObject* container) {
    if (!sync_path(state, top)) return PathLookup::NoMemory;
    return state.cycles->contains(container) ? PathLookup::Present : PathLookup::Absent;
}

bool enter_conversion(EncoderState& state, EncodeFrame* top, PyObject* value) {
    if (!state.check_circular) return true;
    CycleSet* cycles = state.cycle_set();
    if (!sync_path(state, top)) return state.fail_no_memory();
    if (cycles->contains(value)) return state.fail(ErrorCarrier::lazy(PyExc_ValueError, "cycle detected"));
    return cycles->push(value) || state.fail_no_memory();
}

void conversion_entered(EncoderState& state, EncodeFrame* top) {
    top->hook_input = state.converting;
    state.converting = nullptr;
    top->work |= EncodeFrame::HookInput;
    if (state.check_circular) {
        // Counts the value's entry as this frame's; otherwise the next sync would push the frame's
        // own identity too.
        state.synced = state.stack.depth(top);
        top->work |= EncodeFrame::OnPath;
    }
}

void finish_conversion(EncoderState& state) {
    if (state.check_circular) state.cycles->pop();
    PyObject* value = state.converting;
    // Cleared before the release, whose finalizers may run Python code, so state keeps no dangling
    // pointer.
    state.converting = nullptr;
    Py_DECREF(value);
}

}  // namespace korvel
