// The four module functions (vectorcall entry points).
#pragma once

#include "python.h"

namespace korvel {

// Each function receives positional and keyword values in one array: nargs counts the positional
// ones and kwnames names the rest, as METH_FASTCALL | METH_KEYWORDS passes them.
PyObject* loads_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* loadb_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* dumps_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* dumpb_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace korvel
