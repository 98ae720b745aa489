/*
 * Checks JSON bytes by running walk_document with a visitor whose values are empty, so the
 * grammar, UTF-8 and depth rules apply but no objects are built. The walker drives Checker, which
 * passes strings and numbers to the token readers and keeps only a stack of open containers. A
 * failure lands in the ParseFailure, which gets its offset after the walk and can then become an
 * exception.
 */
#include "validate.h"

#include "../memory.h"
#include "number_token.h"
#include "parser_core.h"
#include "string_token.h"
#include "utf8.h"

#include <cstdint>

namespace korvel {
namespace {

struct Nothing {};

// Locates the ill-formed sequence that the vector check found.
KORVEL_COLD bool locate_utf8_failure(const char* content, size_t length, ParseFailure& failure) {
    Utf8Error error;
    // The result is ignored because the caller already found the content ill-formed; this scan
    // only fills error. The bytes 0x61 0xFF give a prefix of 1 and a sequence length of 1.
    validate_utf8(reinterpret_cast<const unsigned char*>(content), length, error);
    return failure.fail_utf8(content, length, error);
}

struct CheckString {
    using Value = Nothing;
    static KORVEL_INLINE bool finish(const char* content, size_t length, bool ascii, ParseFailure& failure, Nothing&) {
        // Pure ASCII is well-formed UTF-8 by definition, so the vector check can be skipped.
        if (ascii) return true;
        if (KORVEL_LIKELY(utf8_well_formed(reinterpret_cast<const unsigned char*>(content), length))) return true;
        return locate_utf8_failure(content, length, failure);
    }
};

struct CheckNumber {
    using Value = Nothing;
    // Integers are only matched against the grammar, never converted.
    static bool make_integer(const unsigned char*, const unsigned char*, bool, const DecimalDigits&, ParseFailure&,
                             Nothing&) {
        return true;
    }
    static bool make_float(double, ParseFailure&, Nothing&) { return true; }
};

enum class Kind : uint8_t { Array, Object };

class Checker {
public:
    using Value = Nothing;
    using Key = Nothing;

    bool read_string(InputCursor& cursor, ParseFailure& failure, Nothing& value) {
        return read_string_token<CheckString>(cursor, failure, value);
    }
    bool read_key(InputCursor& cursor, ParseFailure& failure, Nothing& key) {
        return read_string_token<CheckString>(cursor, failure, key);
    }
    bool read_number(InputCursor& cursor, ParseFailure& failure, Nothing& value) {
        return read_number_token<CheckNumber>(cursor, failure, value);
    }
    static Nothing null_value() { return {}; }
    static Nothing true_value() { return {}; }
    static Nothing false_value() { return {}; }
    // Empty containers are not pushed and so do not count towards the depth: with a limit of 1, []
    // passes, while [1] pushes one frame and fails.
    static bool empty_array(Nothing&, ParseFailure&) { return true; }
    static bool empty_object(Nothing&, ParseFailure&) { return true; }
    bool open_array(ParseFailure& failure) { return push(Kind::Array, failure); }
    bool open_object(Nothing&&, ParseFailure& failure) { return push(Kind::Object, failure); }
    size_t depth() const { return stack_.size(); }
    // Needs a non-empty stack; the walker tests depth() for 0 first.
    bool top_is_array() const { return stack_[stack_.size() - 1] == Kind::Array; }
    static bool append(Nothing&&, ParseFailure&) { return true; }
    static bool store(Nothing&&, ParseFailure&) { return true; }
    bool read_next_key(InputCursor& cursor, ParseFailure& failure) {
        Nothing key;
        return read_string_token<CheckString>(cursor, failure, key);
    }
    void close_array(Nothing&) { stack_.pop(); }
    bool close_object(Nothing&, ParseFailure&) {
        stack_.pop();
        return true;
    }
    static void release(Nothing&) {}
    static void release_key(Nothing&) {}

private:
    bool push(Kind kind, ParseFailure& failure) {
        if (KORVEL_UNLIKELY(!stack_.push(kind))) {
            // The exception must be set first, because fail_python fetches the pending one.
            PyErr_NoMemory();
            return failure.fail_python();
        }
        return true;
    }

    PyMemArray<Kind, 64> stack_;
};

}  // namespace

bool validate_json_bytes(const char* bytes, size_t length, size_t depth_limit, ParseFailure& failure) {
    InputCursor cursor(bytes, length);
    Checker checker;
    Nothing result;
    if (walk_document(cursor, checker, depth_limit, failure, result)) return true;
    // Failures are recorded without a position, but the cursor still stands where the walk
    // stopped. For [1,] that is on the closing bracket, after 3 bytes.
    failure.set_offset(cursor.offset());
    return false;
}

ErrorCarrier validate_fragment_bytes(const char* bytes, size_t length, size_t depth_limit) {
    ParseFailure failure;
    // An empty carrier means success.
    if (validate_json_bytes(bytes, length, depth_limit, failure)) return {};
    return failure.to_exception();
}

}  // namespace korvel
