// A critical section on one container for the length of a scope. On the
// free-threaded build it locks the object's mutex (and is suspended while
// the thread detaches); with the global lock it compiles to nothing.
// Never hold one across a call into Python code.
#pragma once

#include "python.h"

namespace korvel {

class CriticalSection {
public:
    explicit CriticalSection(PyObject* object) {
#ifdef Py_GIL_DISABLED
        PyCriticalSection_Begin(&section_, object);
#else
        (void)object;
#endif
    }
    ~CriticalSection() {
#ifdef Py_GIL_DISABLED
        PyCriticalSection_End(&section_);
#endif
    }
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

private:
#ifdef Py_GIL_DISABLED
    PyCriticalSection section_;
#endif
};

}  // namespace korvel
