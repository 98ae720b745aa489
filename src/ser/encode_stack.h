// The encoder's heap stack of open containers: one frame per list, tuple or
// dict whose children are being written, the outermost at the bottom.
#pragma once

#include "../memory.h"

#include <cstdint>

namespace korvel {

struct SequenceFrame {
    PyObject* container;     // strong: the list or tuple
    size_t next_index;       // the item to write next
    size_t length_at_entry;  // items beyond it are never written
    bool is_tuple;
};

struct DictFrame {
    PyObject* dict;  // strong
    Py_ssize_t position;       // PyDict_Next's cursor
    Py_ssize_t size_at_entry;  // -1 once a mutation was reported
    Py_ssize_t remaining;      // -1 when the dict yielded more than it held
};

struct EncodeFrame {
    enum class Kind : uint8_t { Sequence, Dict };
    Kind kind;
    union {
        SequenceFrame sequence;
        DictFrame dict;
    };
    // Strong, or NULL: the value that object_hook replaced with this
    // container. Its identity stands on the cycle path until the container
    // closes, so it is kept alive that long: a freed address could be
    // reused and mistaken for a cycle.
    PyObject* hook_input;

    static EncodeFrame for_sequence(PyObject* container, size_t length_at_entry, bool is_tuple) {
        EncodeFrame frame;
        frame.kind = Kind::Sequence;
        frame.sequence = {container, 0, length_at_entry, is_tuple};
        frame.hook_input = nullptr;
        return frame;
    }
    static EncodeFrame for_dict(PyObject* dict, Py_ssize_t size_at_entry) {
        EncodeFrame frame;
        frame.kind = Kind::Dict;
        frame.dict = {dict, 0, size_at_entry, size_at_entry};
        frame.hook_input = nullptr;
        return frame;
    }
    // The frame's one strong reference.
    PyObject* container() const { return kind == Kind::Sequence ? sequence.container : dict.dict; }
};

class EncodeStack {
public:
    EncodeStack() = default;
    EncodeStack(const EncodeStack&) = delete;
    EncodeStack& operator=(const EncodeStack&) = delete;
    // Frames left behind by a failure give back their containers here.
    ~EncodeStack() {
        Py_XDECREF(pending_);
        while (!frames_.empty()) release(frames_.pop());
    }

    // Takes over the frame's reference; false (reference untouched) when
    // memory ran out.
    [[nodiscard]] KORVEL_INLINE bool push(const EncodeFrame& frame) { return frames_.push(frame); }
    KORVEL_INLINE EncodeFrame& top() { return frames_.back(); }
    // Removes the top frame and releases its references.
    KORVEL_INLINE void pop() { release(frames_.pop()); }
    bool empty() const { return frames_.empty(); }

    // A child of the top frame's container to write next (a new
    // reference), set when that container got its frame on meeting it; the
    // traversal loop takes it at once. `accounted`: the references to it
    // that its cycle check may count on.
    void set_pending(PyObject* child, Py_ssize_t accounted) {
        pending_ = child;
        pending_accounted_ = accounted;
    }
    KORVEL_INLINE PyObject* take_pending(Py_ssize_t& accounted) {
        PyObject* child = pending_;
        pending_ = nullptr;
        accounted = pending_accounted_;
        return child;
    }

private:
    static KORVEL_INLINE void release(const EncodeFrame& frame) {
        Py_XDECREF(frame.hook_input);
        Py_DECREF(frame.container());
    }

    // Most documents nest no deeper than this: no allocation.
    PyMemArray<EncodeFrame, 16> frames_;
    PyObject* pending_ = nullptr;
    Py_ssize_t pending_accounted_ = 0;
};

}  // namespace korvel
