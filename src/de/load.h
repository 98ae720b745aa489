// The load driver behind loads and loadb.
#pragma once

#include "../error.h"
#include "parse_error.h"

#include <cstddef>

namespace korvel {

// Decodes `json` (a str or bytes) into a new reference. `object_hook` is a
// function or NULL; `depth_limit` 0 means no limit.
Result<PyObject*> load_document(PyObject* json, PyObject* object_hook, size_t depth_limit);

// Reads one document from `length` bytes. On failure every partial value
// has been released and `failure` holds the kind and the input location.
bool parse_document(const char* bytes, size_t length, PyObject* object_hook, size_t depth_limit,
                    ParseFailure& failure, PyObject*& value);

}  // namespace korvel
