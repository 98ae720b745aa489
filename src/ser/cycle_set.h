// The identities of the containers on the current encoding path (plus a
// value being converted by object_hook), used to detect cycles. It holds no
// references: every identity belongs to an object kept alive elsewhere.
#pragma once

#include "../memory.h"

#include <cstdint>

namespace korvel {

class CycleSet {
public:
    static constexpr size_t minimum_capacity = 4;

    KORVEL_INLINE bool contains(PyObject* object) const {
        if (index_.capacity() != 0) return index_contains(object);
        const PyObject* const* items = path_.data();
        for (size_t i = 0, n = path_.size(); i < n; i++) {
            if (items[i] == object) return true;
        }
        return false;
    }

    // Appends an identity that is not yet present. False when memory ran out.
    [[nodiscard]] KORVEL_INLINE bool push(PyObject* object) {
        if (!path_.push(object, minimum_capacity)) return false;
        if (index_.capacity() == 0 && path_.size() <= scan_limit) return true;
        return index_push(object);
    }

    // Removes the most recent identity, whatever it is.
    KORVEL_INLINE void pop() {
        if (path_.empty()) return;
        PyObject* object = path_.pop();
        if (index_.capacity() != 0) index_remove(object);
    }

    bool empty() const { return path_.empty(); }

private:
    // Beyond this depth a linear scan per container would make deep
    // documents quadratic; a hash index of the path takes over.
    static constexpr size_t scan_limit = 32;

    bool index_contains(PyObject* object) const;
    bool index_push(PyObject* object);
    void index_remove(PyObject* object);
    bool rebuild_index(size_t capacity);
    void index_insert(PyObject* object);
    size_t slot_of(PyObject* object) const;

    PyMemArray<PyObject*> path_;
    // Open addressing with linear probing, at most half full. Identities
    // leave in the reverse order of their arrival, so an entry's probe run
    // only ever crosses older, still present entries, and removing an entry
    // may simply empty its slot.
    PyMemArray<PyObject*> index_;
};

}  // namespace korvel
