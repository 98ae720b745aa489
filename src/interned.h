// Interned names used for attribute and method lookups, created on first use
// and kept for the life of the process.
#pragma once

#include "error.h"
#include "once.h"

#include <cstring>

namespace korvel {

class InternedName {
public:
    constexpr explicit InternedName(const char* text) : text_(text) {}

    // The interned str (borrowed), or the failure to create it.
    Result<PyObject*> get() {
        return cell_.get([this]() -> Result<PyObject*> {
            PyObject* name = PyUnicode_FromStringAndSize(text_, static_cast<Py_ssize_t>(std::strlen(text_)));
            if (name == nullptr) return fetch_error();
            PyUnicode_InternInPlace(&name);
            return name;
        });
    }

private:
    const char* text_;
    OnceCell cell_;
};

extern InternedName name_dunder_name;
extern InternedName name_dunder_all;
extern InternedName name_add_note;

}  // namespace korvel
