// Hints to the compiler, for code with or without Python.
#pragma once

#if defined(__GNUC__)
#define KORVEL_LIKELY(x) __builtin_expect(!!(x), 1)
#define KORVEL_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define KORVEL_INLINE inline __attribute__((always_inline))
#define KORVEL_NOINLINE __attribute__((noinline))
#define KORVEL_COLD __attribute__((noinline, cold))
#else
#define KORVEL_LIKELY(x) (x)
#define KORVEL_UNLIKELY(x) (x)
#define KORVEL_INLINE inline
#define KORVEL_NOINLINE
#define KORVEL_COLD
#endif
