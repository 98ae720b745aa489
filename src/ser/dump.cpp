#include "dump.h"

#include "cycle_set.h"
#include "encoder_state.h"
#include "traversal.h"

namespace korvel {
namespace {

// The error of CPython's own UTF-8 conversion of a str with a lone
// surrogate.
ErrorCarrier unencodable_error(PyObject* str) {
    Py_ssize_t ignored;
    if (PyUnicode_AsUTF8AndSize(str, &ignored) == nullptr) return fetch_error();
    return ErrorCarrier::lazy(PyExc_SystemError, "surrogate with a UTF-8 form");
}

}  // namespace

bool dump_to_buffer(PyObject* value, PyObject* object_hook, bool check_circular, OutputBuffer& output,
                    ErrorCarrier& error) {
    CycleSet cycles;
    {
        EncoderState state(output, check_circular ? &cycles : nullptr, object_hook);
        if (KORVEL_LIKELY(run_traversal(state, value))) return true;
        // The traversal holds no container once it has returned.
        error = state.unencodable ? unencodable_error(state.unencodable.get()) : std::move(state.error);
        // Leaving the scope releases the frames a failure left open.
    }
    // No partial text is ever handed out.
    output.release();
    return false;
}

}  // namespace korvel
