// The identities of the containers on the current encoding path (plus a
// value being converted by object_hook), used to detect cycles. It holds no
// references: every identity belongs to an object kept alive elsewhere.
#pragma once

#include "../memory.h"

#include <cstdint>

namespace korvel {

class CycleSet {
public:
    KORVEL_INLINE bool contains(PyObject* object) const {
        // Most identities are told apart from the whole path by one bit.
        if ((filter_ >> bucket_of(object) & 1) == 0) return false;
        if (index_.capacity() != 0) return index_contains(object);
        const PyObject* const* items = path_.data();
        for (size_t i = 0, n = path_.size(); i < n; i++) {
            if (items[i] == object) return true;
        }
        return false;
    }

    // Appends an identity that is not yet present. False when memory ran out.
    [[nodiscard]] KORVEL_INLINE bool push(PyObject* object) {
        if (!path_.push(object)) return false;
        if ((index_.capacity() != 0 || path_.size() > scan_limit) && !index_push(object)) return false;
        unsigned bucket = bucket_of(object);
        uint64_t bit = uint64_t{1} << bucket;
        // A bucket's count is set when its bit is first set, so that a
        // call never clears all 64.
        counts_[bucket] = (filter_ & bit) != 0 ? counts_[bucket] + 1 : 1;
        filter_ |= bit;
        return true;
    }

    // Removes the most recent identity, whatever it is.
    KORVEL_INLINE void pop() {
        if (path_.empty()) return;
        PyObject* object = path_.pop();
        unsigned bucket = bucket_of(object);
        if (--counts_[bucket] == 0) filter_ &= ~(uint64_t{1} << bucket);
        if (index_.capacity() != 0) index_remove(object);
    }

    bool empty() const { return path_.empty(); }

private:
    // Beyond this depth a linear scan per container would make deep
    // documents quadratic; a hash index of the path takes over.
    static constexpr size_t scan_limit = 32;

    // One of 64 buckets by the address (Fibonacci hashing; the low bits
    // are alignment). filter_ has the bits of the buckets that identities
    // on the path fall into, counts_ how many fall into each (read only
    // where the bucket's bit is set).
    static KORVEL_INLINE unsigned bucket_of(PyObject* object) {
        return static_cast<unsigned>((reinterpret_cast<uintptr_t>(object) >> 4) * 0x9E3779B97F4A7C15ULL >> 58);
    }

    bool index_contains(PyObject* object) const;
    bool index_push(PyObject* object);
    void index_remove(PyObject* object);
    bool rebuild_index(size_t capacity);
    void index_insert(PyObject* object);
    size_t slot_of(PyObject* object) const;

    PyMemArray<PyObject*, 16> path_;
    // Open addressing with linear probing, at most half full. Identities
    // leave in the reverse order of their arrival, so an entry's probe run
    // only ever crosses older, still present entries, and removing an entry
    // may simply empty its slot.
    PyMemArray<PyObject*> index_;
    uint64_t filter_ = 0;
    size_t counts_[64];
};

}  // namespace korvel
