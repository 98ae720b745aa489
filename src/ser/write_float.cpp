#include "write_float.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace korvel {

DecimalForm shortest_decimal(double x) {
    // The shortest scientific form: "d[.ddd]e[+-]xx".
    char text[32];
    std::to_chars_result result = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
    const char* end = result.ptr;
    DecimalForm form;
    const char* p = text;
    form.digits[0] = *p++;
    form.count = 1;
    if (*p == '.') {
        for (p++; *p != 'e'; p++) form.digits[form.count++] = *p;
    }
    p++;  // 'e'
    bool negative = *p == '-';
    int exponent = 0;
    for (p++; p < end; p++) exponent = exponent * 10 + (*p - '0');
    form.exponent = negative ? -exponent : exponent;
    return form;
}

size_t format_float(double x, char* text) {
    char* p = text;
    if (std::signbit(x)) {
        *p++ = '-';
        x = -x;
    }
    if (x == 0) {
        std::memcpy(p, "0.0", 3);
        return static_cast<size_t>(p + 3 - text);
    }
    DecimalForm form = shortest_decimal(x);
    const char* digits = form.digits;
    int n = form.count;
    int e = form.exponent;
    if (e < -5 || e > 15) {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, digits + 1, static_cast<size_t>(n - 1));
            p += n - 1;
        }
        *p++ = 'e';
        *p++ = e < 0 ? '-' : '+';
        int magnitude = e < 0 ? -e : e;
        if (magnitude >= 100) *p++ = static_cast<char>('0' + magnitude / 100);
        if (magnitude >= 10) *p++ = static_cast<char>('0' + magnitude / 10 % 10);
        *p++ = static_cast<char>('0' + magnitude % 10);
    } else if (n - 1 <= e) {
        std::memcpy(p, digits, static_cast<size_t>(n));
        p += n;
        std::memset(p, '0', static_cast<size_t>(e + 1 - n));
        p += e + 1 - n;
        *p++ = '.';
        *p++ = '0';
    } else if (e >= 0) {
        std::memcpy(p, digits, static_cast<size_t>(e + 1));
        p += e + 1;
        *p++ = '.';
        std::memcpy(p, digits + e + 1, static_cast<size_t>(n - e - 1));
        p += n - e - 1;
    } else {
        *p++ = '0';
        *p++ = '.';
        std::memset(p, '0', static_cast<size_t>(-e - 1));
        p += -e - 1;
        std::memcpy(p, digits, static_cast<size_t>(n));
        p += n;
    }
    return static_cast<size_t>(p - text);
}

bool write_float(EncoderState& state, PyObject* value) {
    double x = PyFloat_AS_DOUBLE(value);
    if (!std::isfinite(x)) {
        return state.fail(ErrorCarrier::lazy(PyExc_ValueError, "non-finite floating point number"));
    }
    char text[32];
    size_t length = format_float(x, text);
    text[length] = ',';
    return state.append_bytes(text, length + 1);
}

}  // namespace korvel
