// Where UTF-8 validation stopped, free of Python for the C++ tests.
#pragma once

#include <cstddef>

namespace korvel {

// The length of the well-formed prefix, and the length (1 to 3) of the
// ill-formed sequence after it, or 0 when the content ends inside a
// sequence.
struct Utf8Error {
    size_t valid_prefix_length;
    unsigned invalid_sequence_length;
};

}  // namespace korvel
