// The growable byte buffer that the encoder writes the whole document into.
// Its first block lives inside the buffer (on the caller's stack), so that a
// small document costs no allocation but its result's. A text that outgrows
// it moves to a bytes object that only this buffer references, so that
// dumpb can hand it out (trimmed to the text) instead of copying the text
// into a new one; like every object it is allocated through the
// interpreter's allocator and shows in its accounting.
#pragma once

#include "../memory.h"

#include <algorithm>

namespace korvel {

// The traversal's view of the buffer, kept in its own variables: the end
// of the text written so far (not yet stored in the buffer) and the end of
// the room. NULL ends: memory ran out.
struct Cursor {
    char* end;
    char* limit;
};

class OutputBuffer {
public:
    // The first block, inside the buffer: most documents that services
    // move fit in it. Beyond it each block is twice the last, at least what
    // is needed.
    static constexpr size_t inline_capacity = 4096;

    OutputBuffer() = default;
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    ~OutputBuffer() { drop_heap(); }

    // The text is kept as pointers (its end and the end of the room) so
    // that a write reads two fields and stores one.
    [[nodiscard]] KORVEL_INLINE bool push_byte(char byte) {
        if (KORVEL_UNLIKELY(end_ == limit_) && !grow(1)) return false;
        *end_++ = byte;
        return true;
    }
    [[nodiscard]] KORVEL_INLINE bool reserve(size_t n) {
        return KORVEL_LIKELY(static_cast<size_t>(limit_ - end_) >= n) || grow(n);
    }
    [[nodiscard]] KORVEL_INLINE bool append_bytes(const char* p, size_t n) {
        if (!reserve(n)) return false;
        if (n != 0) std::memcpy(end_, p, n);
        end_ += n;
        return true;
    }
    // Writers store through a pointer: room(n) gives the write position
    // with at least `n` bytes of room (NULL when memory ran out), and
    // commit(end) counts what was stored up to `end`.
    [[nodiscard]] KORVEL_INLINE char* room(size_t n) { return reserve(n) ? end_ : nullptr; }
    KORVEL_INLINE void commit(char* end) { end_ = end; }
    char* end() { return end_; }
    char* limit() { return limit_; }
    Cursor cursor() { return {end_, limit_}; }

    // For a traversal whose text ends at `end`: stores the end, then makes
    // room for `n` bytes after it. The cursor after that, or NULL ends when
    // memory ran out (the text abandoned).
    KORVEL_COLD Cursor make_room(char* end, size_t n) {
        end_ = end;
        if (static_cast<size_t>(limit_ - end_) < n && !grow(n)) return {nullptr, nullptr};
        return {end_, limit_};
    }

    // What dumps needs to know to build its str without reading the text
    // first: how many UTF-8 continuation bytes (0x80 to 0xBF) the writers
    // wrote and the largest byte (0 while all is ASCII), and whether bytes
    // that the writers did not make (which need not be UTF-8) hold any byte
    // from 0x80 up.
    // Stands for a widest byte that dumps must find by reading the text (no
    // UTF-8 lead byte is 0xFF).
    static constexpr unsigned char widest_unknown = 0xFF;

    void note_non_ascii(size_t continuations, unsigned char widest) {
        continuations_ += continuations;
        if (widest > widest_) widest_ = widest;
    }
    void mark_unchecked_bytes() { unchecked_bytes_ = true; }
    size_t continuations() const { return continuations_; }
    unsigned char widest_byte() const { return widest_; }
    bool holds_unchecked_bytes() const { return unchecked_bytes_; }

    // Gives back the storage; used when the text is abandoned.
    void release() {
        drop_heap();
        data_ = first_block_;
        end_ = first_block_;
        limit_ = first_block_ + inline_capacity;
    }

    // The text as a bytes object (a new reference), or NULL with the
    // exception set; the buffer is empty afterwards. A text in the first
    // block is copied into a bytes object of its size (or the interpreter's
    // shared empty and one-byte objects).
    PyObject* take_bytes() {
        PyObject* result;
        if (bytes_ == nullptr) {
            result = PyBytes_FromStringAndSize(data_, static_cast<Py_ssize_t>(size()));
            end_ = data_;
            return result;
        }
        if (recent_length() = size(), _PyBytes_Resize(&bytes_, static_cast<Py_ssize_t>(size())) == 0) {
            result = bytes_;
            bytes_ = nullptr;
        } else {
            result = nullptr;  // the resize released the object
        }
        release();
        return result;
    }

    const char* data() const { return data_; }
    size_t size() const { return static_cast<size_t>(end_ - data_); }
    size_t capacity() const { return static_cast<size_t>(limit_ - data_); }

private:
    KORVEL_INLINE void drop_heap() {
        if (bytes_ != nullptr) {
            recent_length() = size();
            Py_CLEAR(bytes_);
        }
    }

    KORVEL_NOINLINE bool grow(size_t extra) {
        size_t needed;
        if (__builtin_add_overflow(size(), extra, &needed)) return false;
        size_t capacity = grown_capacity(this->capacity(), needed, 0);
        // The first block of the heap is as large as this thread's previous
        // text that outgrew the first block (with a little room for the
        // writers' reserves), so that a run of similar documents grows no
        // further: growing copies the text on the free-threaded build's
        // allocator. Bounded, so that one huge text does not make the next
        // one map a huge block; and a hinted block that cannot be had is no
        // failure, the usual one is tried.
        if (bytes_ == nullptr) {
            size_t recent = std::min(recent_length(), first_block_limit);
            size_t hinted = recent + recent / 8 + 256;
            if (hinted > capacity && resize(hinted)) return true;
        }
        return resize(capacity);
    }

    // Gives the storage `capacity` bytes, keeping the text. On failure (no
    // exception set) the text is kept where it was, or, when the bytes
    // object could not grow, the buffer is empty.
    bool resize(size_t capacity) {
        // A bytes object's size and its header must fit in Py_ssize_t.
        if (capacity > static_cast<size_t>(PY_SSIZE_T_MAX) - sizeof(PyBytesObject)) return false;
        size_t length = size();
        if (bytes_ == nullptr) {
            PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(capacity));
            if (bytes == nullptr) {
                PyErr_Clear();  // the caller reports the failure
                return false;
            }
            std::memcpy(PyBytes_AS_STRING(bytes), data_, length);
            bytes_ = bytes;
        } else if (_PyBytes_Resize(&bytes_, static_cast<Py_ssize_t>(capacity)) != 0) {
            PyErr_Clear();
            bytes_ = nullptr;  // released by the failed resize
            release();
            return false;
        }
        data_ = PyBytes_AS_STRING(bytes_);
        end_ = data_ + length;
        limit_ = data_ + capacity;
        return true;
    }

    static constexpr size_t first_block_limit = size_t{4} << 20;

    // The length of the last text this thread wrote (a hint only).
    static size_t& recent_length() {
        static thread_local size_t length = 0;
        return length;
    }

    PyObject* bytes_ = nullptr;  // strong, referenced only here; NULL while in the first block
    char* data_ = first_block_;
    char* end_ = first_block_;  // the end of the text
    char* limit_ = first_block_ + inline_capacity;
    size_t continuations_ = 0;
    unsigned char widest_ = 0;
    bool unchecked_bytes_ = false;
    // Left uninitialised: only what the writers store is read.
    char first_block_[inline_capacity];
};

}  // namespace korvel
