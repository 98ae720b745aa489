// Validation of the bytes of a Fragment: one JSON value, nothing built.
#pragma once

#include "../error.h"

#include <cstddef>

namespace korvel {

// Checks that `length` bytes hold exactly one JSON value no deeper than
// `depth_limit` (0: no limit). A failure carries the exception to raise,
// with its "at input location" note.
ErrorCarrier validate_fragment_bytes(const char* bytes, size_t length, size_t depth_limit);

}  // namespace korvel
