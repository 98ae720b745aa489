// Everything one dumps/dumpb call keeps while encoding: the output, the
// open containers, the cycle path, and the failure that ends the call.
#pragma once

#include "../error.h"
#include "../ref.h"
#include "cycle_set.h"
#include "encode_stack.h"
#include "output_buffer.h"

#include <new>
#include <utility>

namespace korvel {

struct EncoderState {
    OutputBuffer& output;
    PyObject* object_hook;  // borrowed, or NULL
    bool check_circular;
    // The cycle path, made the first time it is needed (see cycle_path.h):
    // NULL until then, and always when check_circular is off.
    CycleSet* cycles = nullptr;
    EncodeStack stack;
    // How many of the open frames (from the bottom) have their identity on
    // the cycle path. The path is brought up to the stack only when a
    // container must be looked up in it (see cycle_lookup): most never are.
    size_t synced = 0;
    // Strong, or NULL: the value whose object_hook result is being
    // written; its identity stands on the cycle path meanwhile.
    PyObject* converting = nullptr;

    // The failure that ended the call: its error, or a str with no UTF-8
    // form, held until its error is made (see fail_unencodable). Made on
    // the first failure: most calls have none.
    struct Failure {
        ErrorCarrier error;
        Ref unencodable;
    };
    Failure* failure = nullptr;

    EncoderState(OutputBuffer& output, PyObject* object_hook, bool check_circular)
        : output(output), object_hook(object_hook), check_circular(check_circular) {}
    EncoderState(const EncoderState&) = delete;
    EncoderState& operator=(const EncoderState&) = delete;
    ~EncoderState() {
        Py_XDECREF(converting);
        if (cycles != nullptr) cycles->~CycleSet();
        if (failure != nullptr) failure->~Failure();
    }

    // The cycle path, made on first use (it owns no memory until it grows).
    CycleSet* cycle_set() {
        if (cycles == nullptr) cycles = new (cycle_storage) CycleSet();
        return cycles;
    }

    Failure& failing() {
        if (failure == nullptr) failure = new (failure_storage) Failure();
        return *failure;
    }

private:
    alignas(CycleSet) unsigned char cycle_storage[sizeof(CycleSet)];
    alignas(Failure) unsigned char failure_storage[sizeof(Failure)];

public:

    // Each returns false so that writers can `return state.fail...(...)`.
    KORVEL_COLD bool fail(ErrorCarrier carrier) {
        failing().error = std::move(carrier);
        return false;
    }
    // After a C-API call reported failure.
    KORVEL_COLD bool fail_raised() { return fail(fetch_error()); }
    KORVEL_COLD bool fail_no_memory() {
        PyErr_NoMemory();
        return fail_raised();
    }
    // A str holding a lone surrogate, which may be lent by a container still
    // held: only a new reference is taken here. The error that CPython's own
    // UTF-8 conversion raises for it is made by the dump driver once the
    // traversal has let every container go, since that conversion takes the
    // str's own lock on the free-threaded build.
    KORVEL_COLD bool fail_unencodable(PyObject* str) {
        failing().unencodable = Ref::borrow(str);
        return false;
    }

    // The writes of the cold paths, which go through the buffer itself
    // (the traversal stores its cursor before it calls them).
    [[nodiscard]] bool push_byte(char byte) { return KORVEL_LIKELY(output.push_byte(byte)) || fail_no_memory(); }
    [[nodiscard]] bool append_bytes(const char* p, size_t n) {
        return KORVEL_LIKELY(output.append_bytes(p, n)) || fail_no_memory();
    }
    template <size_t N>
    [[nodiscard]] bool append_literal(const char (&text)[N]) {
        return append_bytes(text, N - 1);
    }
};

}  // namespace korvel
