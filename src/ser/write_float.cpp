#include "write_float.h"

namespace korvel {

char* put_float(char* p, double x) {
    p += format_float(x, p);
    *p = ',';
    return p + 1;
}

}  // namespace korvel
