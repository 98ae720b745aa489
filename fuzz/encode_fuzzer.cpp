// Encoder over object graphs built from the input.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PyObject* function = fuzz::check_function("check_encode");
    fuzz::check(function, data, size);
    return 0;
}
