// The one place that includes the CPython API, so every file sees the same
// configuration.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#if PY_VERSION_HEX < 0x030D0000
#error "korvel needs CPython 3.13 or later"
#endif

#include "compiler.h"
