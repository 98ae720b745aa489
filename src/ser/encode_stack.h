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

    static EncodeFrame for_sequence(PyObject* container, size_t length_at_entry, bool is_tuple) {
        EncodeFrame frame;
        frame.kind = Kind::Sequence;
        frame.sequence = {container, 0, length_at_entry, is_tuple};
        return frame;
    }
    static EncodeFrame for_dict(PyObject* dict, Py_ssize_t size_at_entry) {
        EncodeFrame frame;
        frame.kind = Kind::Dict;
        frame.dict = {dict, 0, size_at_entry, size_at_entry};
        return frame;
    }
    // The frame's one strong reference.
    PyObject* container() const { return kind == Kind::Sequence ? sequence.container : dict.dict; }
};

class EncodeStack {
public:
    static constexpr size_t minimum_capacity = 4;

    EncodeStack() = default;
    EncodeStack(const EncodeStack&) = delete;
    EncodeStack& operator=(const EncodeStack&) = delete;
    // Frames left behind by a failure give back their containers here.
    ~EncodeStack() {
        while (!frames_.empty()) Py_DECREF(frames_.pop().container());
    }

    // Takes over the frame's reference; false (reference untouched) when
    // memory ran out.
    [[nodiscard]] KORVEL_INLINE bool push(const EncodeFrame& frame) { return frames_.push(frame, minimum_capacity); }
    KORVEL_INLINE EncodeFrame& top() { return frames_.back(); }
    // Removes the top frame and hands its reference to the caller.
    KORVEL_INLINE PyObject* pop() { return frames_.pop().container(); }
    bool empty() const { return frames_.empty(); }

private:
    PyMemArray<EncodeFrame> frames_;
};

}  // namespace korvel
