// Heap memory of the module: every block comes from the interpreter's PyMem
// allocator, so it shows in tracemalloc and in the debug allocator's checks.
#pragma once

#include "python.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace korvel {

// Byte count of `count` items of `size` bytes, or 0 when it would overflow or
// exceed PY_SSIZE_T_MAX (treated like a failed allocation by the callers).
inline size_t checked_bytes(size_t count, size_t size) {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes) || bytes > static_cast<size_t>(PY_SSIZE_T_MAX)) {
        return 0;
    }
    return bytes;
}

// The capacity a growable structure moves to when it needs room for
// `needed` items: twice the old capacity, but at least `needed` and
// `minimum`. Returns 0 on overflow.
inline size_t grown_capacity(size_t capacity, size_t needed, size_t minimum) {
    size_t doubled = capacity > SIZE_MAX / 2 ? SIZE_MAX : capacity * 2;
    size_t result = doubled;
    if (needed > result) result = needed;
    if (minimum > result) result = minimum;
    return result;
}

// Room for `N` items inside an object; nothing at all when N is 0.
template <class T, size_t N>
struct InlineItems {
    alignas(T) unsigned char bytes[N * sizeof(T)];
    T* items() { return reinterpret_cast<T*>(bytes); }
};
template <class T>
struct InlineItems<T, 0> {
    T* items() { return nullptr; }
};

// A growable array of trivially copyable items. Its first `Inline` items
// live inside it (on the caller's stack, for the per-call structures), so
// that small documents allocate nothing; beyond them it moves to PyMem
// storage. With no inline items it owns no block until the first growth,
// so no zero-byte request is ever made.
template <class T, size_t Inline = 0>
class PyMemArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PyMemArray() = default;
    PyMemArray(const PyMemArray&) = delete;
    PyMemArray& operator=(const PyMemArray&) = delete;
    ~PyMemArray() { free_storage(); }

    T* data() { return items_; }
    const T* data() const { return items_; }
    size_t size() const { return length_; }
    size_t capacity() const { return capacity_; }
    bool empty() const { return length_ == 0; }
    T& operator[](size_t i) { return items_[i]; }
    const T& operator[](size_t i) const { return items_[i]; }
    T& back() { return items_[length_ - 1]; }

    // Sets the capacity to `capacity` items (never below the length, nor
    // below the inline items while they hold the array).
    [[nodiscard]] bool set_capacity(size_t capacity) {
        if (capacity < length_) capacity = length_;
        if (capacity == capacity_) return true;
        bool inline_now = Inline != 0 && items_ == inline_.items();
        if (inline_now && capacity <= Inline) return true;
        size_t bytes = checked_bytes(capacity, sizeof(T));
        if (bytes == 0) return false;
        void* block = items_ == nullptr || inline_now ? PyMem_Malloc(bytes) : PyMem_Realloc(items_, bytes);
        if (block == nullptr) return false;
        if (inline_now && length_ != 0) std::memcpy(block, items_, length_ * sizeof(T));
        items_ = static_cast<T*>(block);
        capacity_ = capacity;
        return true;
    }

    // Ensures room for `extra` more items, growing to the larger of twice the
    // capacity, what is needed, and `minimum`.
    [[nodiscard]] KORVEL_INLINE bool reserve_more(size_t extra, size_t minimum) {
        if (KORVEL_LIKELY(capacity_ - length_ >= extra)) return true;
        return grow(extra, minimum);
    }

    [[nodiscard]] KORVEL_INLINE bool push(const T& item, size_t minimum = 0) {
        if (KORVEL_UNLIKELY(length_ == capacity_) && !grow(1, minimum)) return false;
        items_[length_++] = item;
        return true;
    }

    // Appends items known to fit (after reserve_more).
    KORVEL_INLINE void append_unchecked(const T* items, size_t count) {
        if (count != 0) std::memcpy(items_ + length_, items, count * sizeof(T));
        length_ += count;
    }
    KORVEL_INLINE void push_unchecked(const T& item) { items_[length_++] = item; }

    // The length, when the items up to it were written through data()
    // (at most the capacity).
    void set_length(size_t length) { length_ = length; }

    T pop() { return items_[--length_]; }
    void clear() { length_ = 0; }

    // Gives back the PyMem storage; the array is empty again.
    void free_storage() {
        if (items_ != inline_.items()) PyMem_Free(items_);
        items_ = inline_.items();
        capacity_ = Inline;
        length_ = 0;
    }

private:
    KORVEL_NOINLINE bool grow(size_t extra, size_t minimum) {
        size_t needed;
        if (__builtin_add_overflow(length_, extra, &needed)) return false;
        return set_capacity(grown_capacity(capacity_, needed, minimum));
    }

    [[no_unique_address]] InlineItems<T, Inline> inline_;
    T* items_ = inline_.items();
    size_t capacity_ = Inline;
    size_t length_ = 0;
};

}  // namespace korvel
