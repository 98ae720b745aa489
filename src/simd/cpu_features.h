// What the CPU offers beyond the baseline the module is compiled for, read
// once when the module is loaded. A path chosen from it costs one
// predictable branch on a flag that never changes.
#pragma once

#include "target.h"

#if defined(KORVEL_AVX2)
#include <cpuid.h>
#endif

namespace korvel {

#if defined(KORVEL_AVX2)

namespace cpu_features {

// AVX2 needs the unit (CPUID leaf 7) and an operating system that saves
// the 256-bit registers on a switch (OSXSAVE, and XCR0's SSE and AVX
// state bits).
inline bool detect_avx2() {
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, eax, ebx, ecx, edx);
    constexpr unsigned osxsave = 1u << 27, avx = 1u << 28;
    if ((ecx & (osxsave | avx)) != (osxsave | avx)) return false;
    unsigned xcr0_low, xcr0_high;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 6) != 6) return false;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    return (ebx & (1u << 5)) != 0;
}

}  // namespace cpu_features

// Set before any code of the module runs (a static initializer).
inline const bool cpu_has_avx2 = cpu_features::detect_avx2();

#endif

}  // namespace korvel
