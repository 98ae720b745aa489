// The encoder's heap stack of open containers: one frame per list, tuple or
// dict whose children are being written, the outermost at the bottom,
// above a root frame that stands for the document itself.
#pragma once

#include "../memory.h"

#include <cstdint>

namespace korvel {

struct EncodeFrame {
    // Root: the document; its one child is the root value.
    enum class Kind : uint8_t { Root, List, Tuple, Dict };

    PyObject* container;  // lent or strong, see EncodeStack (NULL for Root)
    // The traversal's index into a list or tuple, kept here while a child
    // of it is open (written when the child is entered).
    Py_ssize_t index;
    // Dict: PyDict_Next's cursor.
    Py_ssize_t position;
    // List and tuple: the length at entry, beyond which nothing is
    // written. Dict: the size at entry, -1 once a mutation was reported.
    Py_ssize_t length;
    // Dict: the members not yet read; -1 when the dict yielded more than it
    // held.
    Py_ssize_t remaining;
    // Strong, with HookInput: the value that object_hook replaced with this
    // container. Its identity stands on the cycle path in place of the
    // container's until the container closes, so it is kept alive that
    // long: a freed address could be reused and mistaken for a cycle.
    PyObject* hook_input;
    Kind kind;
    // What closing the frame has to do beyond writing its bracket (most
    // frames: nothing): release its container (Held), take its identity
    // off the cycle path (OnPath), release its hook input (HookInput).
    // And, on the free-threaded build, that a list holds containers: its
    // items are then read one by one, not under its critical section,
    // which entering each of them would end (PerItem).
    enum Work : uint8_t { Held = 1, OnPath = 2, HookInput = 4, PerItem = 8 };
    uint8_t work;

    // The identity the cycle path holds for this frame.
    PyObject* identity() const { return (work & HookInput) != 0 ? hook_input : container; }
};

// The frames, kept for the traversal loop, which moves a pointer to the top
// frame itself (push and pop are its own): the stack only holds the
// storage, the depth the loop last stored, and the references of the
// frames a failure leaves open.
//
// With the global lock a frame need not hold its container until Python
// code may run: until then nothing can change the containers, and each is
// held by the slot it was read from (the root by the caller). So the
// frames start lent, and hold_references() turns them all into strong
// references the first time the traversal is about to run Python code;
// every frame pushed after that holds one too. On the free-threaded build
// other threads may change the containers at any time: frames always hold
// their containers.
class EncodeStack {
public:
    EncodeStack() {
        // All the loop reads of it: the traversal ends when it returns to it.
        frames_.data()[0].kind = EncodeFrame::Kind::Root;
        limit_ = frames_.data() + frames_.capacity();
        top_ = frames_.data();
    }
    EncodeStack(const EncodeStack&) = delete;
    EncodeStack& operator=(const EncodeStack&) = delete;
    // Frames left open by a failure give back their references here.
    ~EncodeStack() {
        for (EncodeFrame* frame = top_; frame != frames_.data(); frame--) {
            if ((frame->work & EncodeFrame::HookInput) != 0) Py_DECREF(frame->hook_input);
            if ((frame->work & EncodeFrame::Held) != 0) Py_DECREF(frame->container);
        }
    }

    // Whether the frames hold their containers.
    bool holds_references() const {
#ifdef Py_GIL_DISABLED
        return true;
#else
        return holds_references_;
#endif
    }
    // Makes the frames below and at `top` hold their containers, before
    // Python code may run.
    KORVEL_COLD void hold_references(EncodeFrame* top) {
        if (holds_references_) return;
        for (EncodeFrame* frame = frames_.data() + 1; frame <= top; frame++) {
            Py_INCREF(frame->container);
            frame->work |= EncodeFrame::Held;
        }
        holds_references_ = true;
    }
    // The work a frame pushed now starts with.
    uint8_t new_frame_work() const { return holds_references() ? EncodeFrame::Held : 0; }

    EncodeFrame* root() { return frames_.data(); }
    // One past the last frame there is room for.
    EncodeFrame* limit() const { return limit_; }
    // The top frame as the loop last stored it.
    EncodeFrame* top() const { return top_; }
    void set_top(EncodeFrame* top) { top_ = top; }
    // How many frames are open below and at `top` (the root frame not
    // counted).
    size_t depth(const EncodeFrame* top) { return static_cast<size_t>(top - frames_.data()); }

    // Room for one more frame above `top`, the top stored: the new place of
    // the top frame, or NULL when memory ran out (the frames unchanged).
    KORVEL_NOINLINE EncodeFrame* grow(EncodeFrame* top) {
        size_t depth = this->depth(top);
        frames_.set_length(depth + 1);
        if (!frames_.reserve_more(1, 0)) return nullptr;
        limit_ = frames_.data() + frames_.capacity();
        top_ = frames_.data() + depth;
        return top_;
    }

private:
    // Most documents nest no deeper than this: no allocation.
    PyMemArray<EncodeFrame, 16> frames_;
    EncodeFrame* limit_;
    EncodeFrame* top_;
#ifdef Py_GIL_DISABLED
    bool holds_references_ = true;
#else
    bool holds_references_ = false;
#endif
};

}  // namespace korvel
