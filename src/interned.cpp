/*
 * Defines the shared names; no Python string exists until get().
 */
#include "interned.h"

namespace korvel {

InternedName name_dunder_name("__name__");
InternedName name_dunder_all("__all__");
InternedName name_add_note("add_note");

}  // namespace korvel
