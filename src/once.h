// Process-wide caches that are created once and never released. A thread
// that has to wait for another thread's initialisation waits detached from
// the interpreter, because the initialiser itself needs the interpreter.
#pragma once

#include "error.h"
#include "python.h"

#include <atomic>
#include <mutex>

namespace korvel {

class OnceCell {
public:
    constexpr OnceCell() = default;
    OnceCell(const OnceCell&) = delete;
    OnceCell& operator=(const OnceCell&) = delete;

    // The cached object (borrowed), or NULL while the cell is empty.
    PyObject* peek() const { return value_.load(std::memory_order_acquire); }

    // Returns the cached object, running `init` once to create it. `init`
    // returns a new reference or a failure; a failure leaves the cell empty
    // so that the next caller tries again.
    template <class Init>
    Result<PyObject*> get(Init&& init) {
        if (PyObject* value = peek()) return value;
        return get_slow(init);
    }

private:
    template <class Init>
    Result<PyObject*> get_slow(Init& init) {
        PyThreadState* state = PyEval_SaveThread();
        if (PyObject* value = peek()) {
            PyEval_RestoreThread(state);
            return value;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // Waiting threads sleep on the mutex while detached; the winner
        // re-attaches before it touches the interpreter.
        PyEval_RestoreThread(state);
        if (PyObject* value = peek()) return value;
        Result<PyObject*> made = init();
        if (made.ok()) value_.store(made.value(), std::memory_order_release);
        return made;
    }

    std::atomic<PyObject*> value_{nullptr};
    std::mutex mutex_;
};

}  // namespace korvel
