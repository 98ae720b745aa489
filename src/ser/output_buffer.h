// The growable byte buffer that the encoder writes the whole document into.
#pragma once

#include "../memory.h"

namespace korvel {

class OutputBuffer {
public:
    // Both growth rules: twice the capacity, at least what is needed, at
    // least 8 bytes.
    static constexpr size_t minimum_capacity = 8;

    [[nodiscard]] KORVEL_INLINE bool push_byte(char byte) { return bytes_.push(byte, minimum_capacity); }
    [[nodiscard]] KORVEL_INLINE bool reserve(size_t n) { return bytes_.reserve_more(n, minimum_capacity); }
    [[nodiscard]] KORVEL_INLINE bool append_bytes(const char* p, size_t n) {
        if (!reserve(n)) return false;
        bytes_.append_unchecked(p, n);
        return true;
    }
    // Writers store through a pointer: room(n) gives the write position
    // with at least `n` bytes of room (NULL when memory ran out), and
    // commit(end) counts what was stored up to `end`.
    [[nodiscard]] KORVEL_INLINE char* room(size_t n) { return reserve(n) ? bytes_.end() : nullptr; }
    KORVEL_INLINE void commit(char* end) { bytes_.set_end(end); }
    char* end() { return bytes_.end(); }

    // Appends after a reserve() that made room.
    KORVEL_INLINE void put(char byte) { bytes_.push_unchecked(byte); }
    KORVEL_INLINE void put(const char* p, size_t n) { bytes_.append_unchecked(p, n); }

    // What dumps needs to know to build its str without reading the text
    // first: how many UTF-8 continuation bytes (0x80 to 0xBF) the writers
    // wrote and the largest byte (0 while all is ASCII), and whether bytes
    // that the writers did not make (which need not be UTF-8) hold any byte
    // from 0x80 up.
    void note_non_ascii(size_t continuations, unsigned char widest) {
        continuations_ += continuations;
        if (widest > widest_) widest_ = widest;
    }
    void mark_unchecked_bytes() { unchecked_bytes_ = true; }
    size_t continuations() const { return continuations_; }
    unsigned char widest_byte() const { return widest_; }
    bool holds_unchecked_bytes() const { return unchecked_bytes_; }

    // Gives back the storage; used when the text is abandoned.
    void release() { bytes_.free_storage(); }

    const char* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    size_t capacity() const { return bytes_.capacity(); }

private:
    PyMemArray<char> bytes_;
    size_t continuations_ = 0;
    unsigned char widest_ = 0;
    bool unchecked_bytes_ = false;
};

}  // namespace korvel
