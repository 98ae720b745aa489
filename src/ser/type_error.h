// The ValueErrors that name a type which cannot be encoded.
#pragma once

#include "../error.h"

namespace korvel {

// "{prefix}{str(type)}". When str() of the type raises, that exception goes
// to sys.unraisablehook and "<unprintable {metaclass name} object>" stands
// in (or "<unprintable object>" when even that name is unavailable).
ErrorCarrier type_error(const char* prefix, PyObject* type);

}  // namespace korvel
