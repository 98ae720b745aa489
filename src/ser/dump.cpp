#include "dump.h"

#include "encoder_state.h"
#include "output_text.h"
#include "small_root.h"
#include "traversal.h"

namespace korvel {
namespace {

// Raises the failure that ended the traversal (which holds no section
// any more): for a str with a lone surrogate, the error of CPython's own
// UTF-8 conversion, which takes the str's own lock on the free-threaded
// build.
KORVEL_COLD PyObject* raise_failure(EncoderState& state) {
    EncoderState::Failure& failure = state.failing();
    if (failure.unencodable) {
        Py_ssize_t ignored;
        if (PyUnicode_AsUTF8AndSize(failure.unencodable.get(), &ignored) == nullptr) {
            failure.error = fetch_error();
        } else {
            failure.error = ErrorCarrier::lazy(PyExc_SystemError, "surrogate with a UTF-8 form");
        }
    }
    raise_carrier(std::move(failure.error));
    return nullptr;
}

// Any other root: the traversal, its state and its buffer.
KORVEL_NOINLINE PyObject* dump_document(DumpResult kind, PyObject* value, PyObject* object_hook,
                                        bool check_circular) {
    // The buffer outlives the state: the frames a failure left open are
    // released first.
    OutputBuffer output;
    {
        EncoderState state(output, object_hook, check_circular);
        if (KORVEL_UNLIKELY(!run_traversal(state, value))) return raise_failure(state);
    }
    // The buffer is freed by its destructor whether or not this succeeds.
    if (kind == DumpResult::Str) return output_to_str(output);
    return output.take_bytes();
}

}  // namespace

PyObject* dump(DumpResult kind, PyObject* value, PyObject* object_hook, bool check_circular) {
    // A literal, empty-container or compact-int root costs its result and
    // little more: none of the traversal's set-up.
    bool handled;
    PyObject* result = small_root_result(kind, value, handled);
    if (handled) return result;
    return dump_document(kind, value, object_hook, check_circular);
}

}  // namespace korvel
