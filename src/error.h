// ErrorCarrier: the one value in which a failure travels up to the entry
// function. The module's own failures stay lazy (class and message text)
// until raised; exceptions that already exist travel as the very object.
#pragma once

#include "python.h"

#include <cstddef>
#include <utility>

namespace korvel {

class ErrorCarrier {
public:
    // No failure.
    ErrorCarrier() = default;
    ErrorCarrier(const ErrorCarrier&) = delete;
    ErrorCarrier& operator=(const ErrorCarrier&) = delete;
    ErrorCarrier(ErrorCarrier&& other) noexcept { take(other); }
    ErrorCarrier& operator=(ErrorCarrier&& other) noexcept {
        if (this != &other) {
            clear();
            take(other);
        }
        return *this;
    }
    ~ErrorCarrier() { clear(); }

    // LazyError with a static message.
    static ErrorCarrier lazy(PyObject* type, const char* message);
    // LazyError whose message is built from a printf-style format; the text
    // is owned. If even the text cannot be allocated, the carrier holds the
    // MemoryError instead.
    static ErrorCarrier lazy_format(PyObject* type, const char* format, ...)
        __attribute__((format(printf, 2, 3)));
    // RaisedError taking over a new reference to an exception instance.
    static ErrorCarrier raised(PyObject* instance);

    bool failed() const { return type_ != nullptr || instance_ != nullptr; }
    explicit operator bool() const { return failed(); }
    bool is_raised() const { return instance_ != nullptr; }

    // Turns a LazyError into a RaisedError (no-op for a RaisedError).
    void normalize();
    // The exception instance after normalize() (borrowed), or NULL.
    PyObject* instance() const { return instance_; }

    // Makes the failure the thread's current exception and empties the
    // carrier.
    void raise();

private:
    void take(ErrorCarrier& other) {
        type_ = std::exchange(other.type_, nullptr);
        text_ = std::exchange(other.text_, nullptr);
        length_ = std::exchange(other.length_, 0);
        owned_ = std::exchange(other.owned_, false);
        instance_ = std::exchange(other.instance_, nullptr);
    }
    // Most carriers hold nothing: those cost one test.
    KORVEL_INLINE void clear() {
        if (KORVEL_UNLIKELY(failed())) clear_failure();
    }
    void clear_failure();

    PyObject* type_ = nullptr;      // LazyError: borrowed built-in class
    const char* text_ = nullptr;    // LazyError: UTF-8 message
    size_t length_ = 0;
    bool owned_ = false;            // text_ is a PyMem block
    PyObject* instance_ = nullptr;  // RaisedError: strong reference
};

// Called right after a C-API call reported failure: takes the pending
// exception, or a SystemError if none was set.
ErrorCarrier fetch_error();

// Makes the carrier the current exception. Entry functions call it just
// before returning NULL.
inline void raise_carrier(ErrorCarrier&& carrier) { carrier.raise(); }

inline void normalize_carrier(ErrorCarrier& carrier) { carrier.normalize(); }

// Attaches `note` (UTF-8, `length` bytes) through the exception's add_note
// method. Returns the failure of that attempt, if any.
ErrorCarrier add_note_to(ErrorCarrier& carrier, const char* note, size_t length);

// Re-words a TypeError from converting argument `name` as
// "argument '{name}': {message}"; other failures pass unchanged.
ErrorCarrier argument_error(const char* name, ErrorCarrier carrier);

// "'{type qualname}' object cannot be cast as '{target}'"
ErrorCarrier cast_error(PyObject* object, const char* target);

// A value or a failure.
template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(ErrorCarrier error) : error_(std::move(error)) {}

    bool ok() const { return !error_.failed(); }
    T& value() { return value_; }
    ErrorCarrier& error() { return error_; }
    ErrorCarrier take_error() { return std::move(error_); }

private:
    T value_{};
    ErrorCarrier error_;
};

}  // namespace korvel
