// Whether the SSE2 paths are compiled in: wherever the compiler targets
// SSE2 (every x86-64), unless the build asks for the portable paths that
// other CPUs take (KORVEL_PORTABLE), so that those are tested here too.
#pragma once

#if defined(__SSE2__) && !defined(KORVEL_PORTABLE)
#define KORVEL_SSE2 1
#endif
