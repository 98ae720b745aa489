#include "write_float.h"

#include "../numbers/float_text.h"

#include <cmath>

namespace korvel {

bool write_float(WriterState& state, PyObject* value) {
    double x = PyFloat_AS_DOUBLE(value);
    if (!std::isfinite(x)) {
        return state.fail(ErrorCarrier::lazy(PyExc_ValueError, "non-finite floating point number"));
    }
    char* p = state.room(float_text_room + 1);
    if (KORVEL_UNLIKELY(p == nullptr)) return false;
    p += format_float(x, p);
    *p++ = ',';
    state.output.commit(p);
    return true;
}

}  // namespace korvel
