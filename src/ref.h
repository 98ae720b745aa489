// Owned references: a Ref holds exactly one strong reference and releases
// it when it goes out of scope, so every error path gives back what it took.
#pragma once

#include "python.h"

#include <utility>

namespace korvel {

class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = other.object_;
            other.object_ = nullptr;
        }
        return *this;
    }
    ~Ref() { reset(); }

    // Takes over a new reference (which may be NULL).
    static Ref steal(PyObject* object) { return Ref(object); }
    // Takes a new reference to a borrowed object.
    static Ref borrow(PyObject* object) {
        Py_XINCREF(object);
        return Ref(object);
    }

    PyObject* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // Gives up ownership: the caller now owns the reference.
    [[nodiscard]] PyObject* release() {
        PyObject* object = object_;
        object_ = nullptr;
        return object;
    }
    void reset() {
        PyObject* object = object_;
        object_ = nullptr;
        Py_XDECREF(object);
    }

private:
    explicit Ref(PyObject* object) : object_(object) {}
    PyObject* object_ = nullptr;
};

}  // namespace korvel
