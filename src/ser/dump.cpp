#include "dump.h"

#include "cycle_set.h"
#include "encoder_state.h"
#include "traversal.h"

namespace korvel {

ErrorCarrier dump_to_buffer(PyObject* value, PyObject* object_hook, bool check_circular, OutputBuffer& output) {
    CycleSet cycles;
    ErrorCarrier error;
    {
        EncoderState state(output, check_circular ? &cycles : nullptr, object_hook);
        error = run_traversal(state, value);
        // Leaving the scope releases the frames a failure left open.
    }
    // No partial text is ever handed out.
    if (error) output.release();
    return error;
}

}  // namespace korvel
