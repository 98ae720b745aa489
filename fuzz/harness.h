// Shared by the fuzz targets: an interpreter embedded in the fuzzer with
// korvel built in, and a call into the Python function that checks one
// input. A check that raises is a finding: the exception is printed and the
// process aborts, so libFuzzer keeps the input.
#pragma once

#include "python.h"

#include <cstdio>
#include <cstdlib>

extern "C" PyObject* PyInit_korvel(void);

namespace fuzz {

// Starts the interpreter on first use and returns `invariants.<name>`.
inline PyObject* check_function(const char* name) {
    static PyObject* module = nullptr;
    if (module == nullptr) {
        if (PyImport_AppendInittab("korvel", PyInit_korvel) < 0) std::abort();
        PyPreConfig preconfig;
        PyPreConfig_InitPythonConfig(&preconfig);
        // Every PyMem block goes to malloc, where the sanitizer sees it.
        preconfig.allocator = PYMEM_ALLOCATOR_MALLOC;
        if (PyStatus_Exception(Py_PreInitialize(&preconfig))) std::abort();
        PyConfig config;
        PyConfig_InitPythonConfig(&config);
        config.install_signal_handlers = 0;
        const char* home = std::getenv("KORVEL_FUZZ_HOME");
        if (home != nullptr) PyConfig_SetBytesString(&config, &config.home, home);
        PyStatus status = Py_InitializeFromConfig(&config);
        PyConfig_Clear(&config);
        if (PyStatus_Exception(status)) Py_ExitStatusException(status);
        const char* directory = std::getenv("KORVEL_FUZZ_DIR");
        PyObject* path = PySys_GetObject("path");
        PyObject* entry = PyUnicode_FromString(directory != nullptr ? directory : "fuzz");
        if (path == nullptr || entry == nullptr || PyList_Insert(path, 0, entry) < 0) {
            PyErr_Print();
            std::abort();
        }
        Py_DECREF(entry);
        module = PyImport_ImportModule("invariants");
        if (module == nullptr) {
            PyErr_Print();
            std::abort();
        }
    }
    PyObject* function = PyObject_GetAttrString(module, name);
    if (function == nullptr) {
        PyErr_Print();
        std::abort();
    }
    return function;
}

inline void check(PyObject* function, const uint8_t* data, size_t size) {
    PyObject* bytes = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data), static_cast<Py_ssize_t>(size));
    if (bytes == nullptr) std::abort();
    PyObject* result = PyObject_CallOneArg(function, bytes);
    Py_DECREF(bytes);
    if (result == nullptr) {
        PyErr_Print();
        std::fflush(stderr);
        std::abort();
    }
    Py_DECREF(result);
}

}  // namespace fuzz
