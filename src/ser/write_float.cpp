#include "write_float.h"

namespace korvel {

char* put_float(char* p, double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // All exponent bits set: an infinity or a NaN.
    constexpr uint64_t exponent = uint64_t{0x7FF} << 52;
    if (KORVEL_UNLIKELY((bits & exponent) == exponent)) return nullptr;
    p += format_float(x, p);
    *p = ',';
    return p + 1;
}

}  // namespace korvel
