#include "dump.h"

#include "cycle_set.h"

namespace korvel {
namespace {

// The error of CPython's own UTF-8 conversion of a str with a lone
// surrogate.
ErrorCarrier unencodable_error(PyObject* str) {
    Py_ssize_t ignored;
    if (PyUnicode_AsUTF8AndSize(str, &ignored) == nullptr) return fetch_error();
    return ErrorCarrier::lazy(PyExc_SystemError, "surrogate with a UTF-8 form");
}

// The failure that ended the call, in `error`; the writers hold no
// container once it has been reported.
void report_failure(WriterState& state, ErrorCarrier& error) {
    error = state.unencodable ? unencodable_error(state.unencodable.get()) : std::move(state.error);
}

// The rest of the document, with the frames and the cycle path that the
// root needs.
bool traverse_from(PyObject* root, const Continuation* next, PyObject* object_hook, bool check_circular,
                   WriterState& writer) {
    CycleSet cycles;
    EncoderState state(writer.output, check_circular ? &cycles : nullptr, object_hook);
    if (KORVEL_LIKELY(next != nullptr ? resume_traversal(state, *next) : run_traversal(state, root))) return true;
    // Leaving the scope releases the frames a failure left open.
    report_failure(state, writer.error);
    return false;
}

}  // namespace

bool finish_dump(WriterState& state, RootWrite written, const Continuation& next, PyObject* value,
                 PyObject* object_hook, bool check_circular) {
    bool ok = false;
    switch (written) {
        case RootWrite::Written:
            return true;
        case RootWrite::Failed:
            report_failure(state, state.error);
            break;
        case RootWrite::Continue:
            ok = traverse_from(value, &next, object_hook, check_circular, state);
            break;
        case RootWrite::Traverse:
            ok = traverse_from(value, nullptr, object_hook, check_circular, state);
            break;
    }
    // No partial text is ever handed out.
    if (!ok) state.output.release();
    return ok;
}

}  // namespace korvel
