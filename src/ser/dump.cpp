#include "dump.h"

namespace korvel {

ErrorCarrier dump_to_buffer(PyObject*, PyObject*, bool, OutputBuffer&) {
    return ErrorCarrier::lazy(PyExc_NotImplementedError, "encoding is not built yet");
}

}  // namespace korvel
