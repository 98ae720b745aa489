/*
 * Keeps a hash index over the cycle path once the path is too deep to scan. A push appends to the
 * path before indexing the entry, and a pop empties that newest entry's slot. Growth rebuilds the
 * table from the path.
 */
#include "cycle_set.h"

namespace korvel {

size_t CycleSet::slot_of(PyObject* object) const {
    // Fibonacci hashing of the address; the low bits are alignment.
    uint64_t hash = (reinterpret_cast<uintptr_t>(object) >> 4) * 0x9E3779B97F4A7C15ULL;
    // The mask works as a modulo because capacities are powers of two.
    return static_cast<size_t>(hash >> 32) & (index_.capacity() - 1);
}

bool CycleSet::index_contains(PyObject* object) const {
    size_t mask = index_.capacity() - 1;
    for (size_t slot = slot_of(object);; slot = (slot + 1) & mask) {
        PyObject* entry = index_[slot];
        if (entry == object) return true;
        if (entry == nullptr) return false;
    }
}

void CycleSet::index_insert(PyObject* object) {
    size_t mask = index_.capacity() - 1;
    size_t slot = slot_of(object);
    while (index_[slot] != nullptr) slot = (slot + 1) & mask;
    index_[slot] = object;
}

// Re-inserts the whole path in its order, which keeps the removal rule valid.
bool CycleSet::rebuild_index(size_t capacity) {
    index_.free_storage();
    if (!index_.set_capacity(capacity)) return false;
    for (size_t i = 0; i < capacity; i++) index_.push_unchecked(nullptr);
    for (size_t i = 0, n = path_.size(); i < n; i++) index_insert(path_[i]);
    return true;
}

bool CycleSet::index_push(PyObject* object) {
    size_t capacity = index_.capacity();
    // The path already counts the new entry: the 33rd builds 128 slots, the 65th (130 > 128)
    // rebuilds with 256.
    if (path_.size() * 2 > capacity) {
        size_t wanted = capacity == 0 ? scan_limit * 4 : capacity * 2;
        if (!rebuild_index(wanted)) {
            // Undoes the append made by push, which has not yet touched the filter or counts.
            path_.pop();
            return false;
        }
        return true;  // the rebuild took the new entry along
    }
    index_insert(object);
    return true;
}

void CycleSet::index_remove(PyObject* object) {
    size_t mask = index_.capacity() - 1;
    // The object must be present: no empty slot stops this search.
    size_t slot = slot_of(object);
    while (index_[slot] != object) slot = (slot + 1) & mask;
    index_[slot] = nullptr;
}

}  // namespace korvel
