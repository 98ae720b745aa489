#include "object_builder.h"

#include <cstdint>

namespace korvel {
namespace {

// Beyond 64 bits the int type converts the text itself, so its limit on
// the number of digits applies.
bool integer_from_text(const unsigned char* token, size_t length, ParseFailure& failure, PyObject*& value) {
    Ref text = Ref::steal(PyUnicode_FromStringAndSize(reinterpret_cast<const char*>(token),
                                                      static_cast<Py_ssize_t>(length)));
    if (!text) return failure.fail_python();
    value = PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyLong_Type), text.get());
    if (value == nullptr) return failure.fail_python();
    return true;
}

}  // namespace

bool BuildNumber::make_long_integer(const unsigned char* token, const unsigned char* end, bool negative,
                               ParseFailure& failure, PyObject*& value) {
    size_t length = static_cast<size_t>(end - token);
    const unsigned char* digit = token + (negative ? 1 : 0);
    // 19 digits or more (fewer take the exact path): some still fit 64 bits.
    if (!negative) {
        uint64_t total = 0;
        for (; digit != end; digit++) {
            if (__builtin_mul_overflow(total, 10u, &total) || __builtin_add_overflow(total, *digit - '0', &total)) {
                return integer_from_text(token, length, failure, value);
            }
        }
        value = PyLong_FromUnsignedLongLong(total);
    } else {
        int64_t total = 0;
        for (; digit != end; digit++) {
            if (__builtin_mul_overflow(total, 10, &total) || __builtin_sub_overflow(total, *digit - '0', &total)) {
                return integer_from_text(token, length, failure, value);
            }
        }
        value = PyLong_FromLongLong(total);
    }
    if (value == nullptr) return failure.fail_python();
    return true;
}

bool finish_object(PyObject* dict, PyObject* object_hook, ParseFailure& failure, PyObject*& value) {
    if (object_hook == nullptr) {
        value = dict;
        return true;
    }
    value = PyObject_CallOneArg(object_hook, dict);
    // If the hook returned the dict itself, its own reference keeps it.
    Py_DECREF(dict);
    if (value == nullptr) return failure.fail_python();
    return true;
}

}  // namespace korvel
