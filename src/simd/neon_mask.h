// NEON has no byte mask move: a comparison's 16 bytes (each 0x00 or 0xFF)
// narrowed to four bits each, byte i at bits 4i to 4i + 3 (little-endian
// lanes), so that the first set byte is the lowest set bit over 4.
#pragma once

#include "target.h"

#if defined(KORVEL_NEON)
#include <arm_neon.h>

#include <cstdint>

namespace korvel {

inline uint64_t neon_nibble_mask(uint8x16_t flags) {
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(flags), 4)), 0);
}

// The index of the first set byte of a non-zero nibble mask.
inline unsigned neon_first_byte(uint64_t mask) { return static_cast<unsigned>(__builtin_ctzll(mask)) >> 2; }

}  // namespace korvel
#endif
