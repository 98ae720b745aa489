#include "dump.h"

#include "cycle_set.h"
#include "encoder_state.h"
#include "traversal.h"

namespace korvel {

bool dump_to_buffer(PyObject* value, PyObject* object_hook, bool check_circular, OutputBuffer& output,
                    ErrorCarrier& error) {
    CycleSet cycles;
    {
        EncoderState state(output, check_circular ? &cycles : nullptr, object_hook);
        if (KORVEL_LIKELY(run_traversal(state, value))) return true;
        error = std::move(state.error);
        // Leaving the scope releases the frames a failure left open.
    }
    // No partial text is ever handed out.
    output.release();
    return false;
}

}  // namespace korvel
