// The one place that includes the CPython API, so every file sees the same
// configuration.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#if PY_VERSION_HEX < 0x030D0000
#error "korvel needs CPython 3.13 or later"
#endif

#if defined(__GNUC__)
#define KORVEL_LIKELY(x) __builtin_expect(!!(x), 1)
#define KORVEL_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define KORVEL_INLINE inline __attribute__((always_inline))
#define KORVEL_NOINLINE __attribute__((noinline))
#else
#define KORVEL_LIKELY(x) (x)
#define KORVEL_UNLIKELY(x) (x)
#define KORVEL_INLINE inline
#define KORVEL_NOINLINE
#endif
