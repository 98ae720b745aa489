// Everything one dumps/dumpb call keeps while encoding. Writers append
// through it and record the failure that ends the call in `error`.
#pragma once

#include "../error.h"
#include "../ref.h"
#include "cycle_set.h"
#include "encode_stack.h"
#include "output_buffer.h"

#include <utility>

namespace korvel {

// What the writers of values use: the output, and the failure that ends
// the call. A scalar root, or a root container whose children are all
// plain, needs nothing more.
struct WriterState {
    OutputBuffer& output;
    ErrorCarrier error;
    // A str with no UTF-8 form that ended the call, held until its error is
    // made (see fail_unencodable).
    Ref unencodable;

    explicit WriterState(OutputBuffer& output) : output(output) {}

    // Each returns false so that writers can `return state.fail...(...)`.
    KORVEL_NOINLINE bool fail(ErrorCarrier carrier) {
        error = std::move(carrier);
        return false;
    }
    // After a C-API call reported failure.
    KORVEL_NOINLINE bool fail_raised() { return fail(fetch_error()); }
    KORVEL_NOINLINE bool fail_no_memory() {
        PyErr_NoMemory();
        return fail_raised();
    }
    // A str holding a lone surrogate, which may be lent by a container still
    // held: only a new reference is taken here. The error that CPython's own
    // UTF-8 conversion raises for it is made by the dump driver once the
    // traversal has let every container go, since that conversion takes the
    // str's own lock on the free-threaded build.
    KORVEL_NOINLINE bool fail_unencodable(PyObject* str) {
        unencodable = Ref::borrow(str);
        return false;
    }

    [[nodiscard]] KORVEL_INLINE bool push_byte(char byte) {
        return KORVEL_LIKELY(output.push_byte(byte)) || fail_no_memory();
    }
    [[nodiscard]] KORVEL_INLINE bool reserve(size_t n) { return KORVEL_LIKELY(output.reserve(n)) || fail_no_memory(); }
    [[nodiscard]] KORVEL_INLINE bool append_bytes(const char* p, size_t n) {
        return KORVEL_LIKELY(output.append_bytes(p, n)) || fail_no_memory();
    }
    // The write position with room for `n` bytes (see OutputBuffer::room),
    // or NULL with the failure recorded.
    [[nodiscard]] KORVEL_INLINE char* room(size_t n) {
        char* p = output.room(n);
        if (KORVEL_UNLIKELY(p == nullptr)) fail_no_memory();
        return p;
    }
    // Commits what was stored before `p`, then room for `n` more.
    [[nodiscard]] KORVEL_INLINE char* room_after(char* p, size_t n) {
        output.commit(p);
        return room(n);
    }
    // A fixed token, after one reserve of its exact length.
    template <size_t N>
    [[nodiscard]] KORVEL_INLINE bool append_literal(const char (&text)[N]) {
        return append_bytes(text, N - 1);
    }
};

// The traversal's state besides: the open containers and the cycle path.
struct EncoderState : WriterState {
    CycleSet* cycles;       // NULL when check_circular is off
    PyObject* object_hook;  // borrowed, or NULL
    EncodeStack stack;

    EncoderState(OutputBuffer& output, CycleSet* cycles, PyObject* object_hook)
        : WriterState(output), cycles(cycles), object_hook(object_hook) {}
};

}  // namespace korvel
