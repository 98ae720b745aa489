#include "validate.h"

namespace korvel {

ErrorCarrier validate_fragment_bytes(const char*, size_t, size_t) {
    return ErrorCarrier::lazy(PyExc_NotImplementedError, "validation is not built yet");
}

}  // namespace korvel
