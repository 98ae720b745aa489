#include "load.h"

namespace korvel {

Result<PyObject*> load_document(PyObject*, PyObject*, size_t) {
    return ErrorCarrier::lazy(PyExc_NotImplementedError, "decoding is not built yet");
}

}  // namespace korvel
