// Validation of the bytes of a Fragment: the decoder's grammar, step for
// step, with readers that only check and no objects.
#pragma once

#include "../error.h"
#include "parse_error.h"

#include <cstddef>

namespace korvel {

// Whether `length` bytes hold exactly one JSON value no deeper than
// `depth_limit` (0: no limit); on failure `failure` holds the kind and the
// input location.
bool validate_json_bytes(const char* bytes, size_t length, size_t depth_limit, ParseFailure& failure);

// validate_json_bytes, with the failure turned into the exception to raise
// (carrying the "at input location" note).
ErrorCarrier validate_fragment_bytes(const char* bytes, size_t length, size_t depth_limit);

}  // namespace korvel
