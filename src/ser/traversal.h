// The traversal engine: walks the object graph below the root without
// recursion, keeping open containers as frames on the EncodeStack, and
// writes compact JSON into the state's output.
#pragma once

#include "encoder_state.h"

namespace korvel {

// Where the traversal goes on from a container written in place up to its
// first child that is not plain: the container's frame (which holds its
// reference) and that child (a strong reference), with the references to
// it that its cycle check may count on.
struct Continuation {
    EncodeFrame frame;
    PyObject* child;
    Py_ssize_t accounted;
};

enum class RootWrite {
    Written,   // the whole document
    Failed,    // the failure is in state.error
    Continue,  // go on with resume_traversal from the continuation
    Traverse,  // nothing written: the root needs run_traversal
};

// The root written with no frame and no cycle path, when it is plain or a
// list, tuple or dict of the exact types: most documents' roots, and the
// whole of those whose children are plain.
RootWrite write_root_in_place(WriterState& state, PyObject* root, Continuation& next);

// Writes the whole document for `root`, or the rest of it after
// write_root_in_place; false at the first failure, which is in state.error
// (the frames still open are left on the stack for the caller to release).
bool run_traversal(EncoderState& state, PyObject* root);
bool resume_traversal(EncoderState& state, const Continuation& next);

}  // namespace korvel
