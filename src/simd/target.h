// Which vector paths are compiled in.
//   KORVEL_SSE2  wherever the compiler targets SSE2 (every x86-64).
//   KORVEL_AVX2  beside it, AVX2 versions of the hot paths, compiled for
//                that unit alone and taken only when the CPU has it (see
//                cpu_features.h); KORVEL_NO_AVX2 leaves them out, so that
//                the SSE2 paths are tested on a CPU that has AVX2.
//   KORVEL_NEON  on AArch64, where NEON is part of every CPU (little-endian:
//                the byte masks assume it).
// KORVEL_PORTABLE asks for none of them: the paths that other CPUs take,
// tested here too.
#pragma once

#if defined(__SSE2__) && !defined(KORVEL_PORTABLE)
#define KORVEL_SSE2 1
#if defined(__x86_64__) && !defined(KORVEL_NO_AVX2) && defined(__GNUC__)
#define KORVEL_AVX2 1
#endif
#endif

#if defined(__aarch64__) && defined(__ARM_NEON) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && \
    !defined(KORVEL_PORTABLE)
#define KORVEL_NEON 1
#endif
