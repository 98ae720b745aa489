// Failure kinds of the decoder and the exceptions they become.
#pragma once

#include "../error.h"
#include "utf8_error.h"

#include <cstddef>
#include <cstdint>

namespace korvel {

enum class ParseErrorKind : uint8_t {
    UnexpectedEof,
    ExpectedEof,
    ExpectedLiteral,
    ExpectedListItem,
    ExpectedMapItem,
    ExpectedDigit,
    ExpectedValue,
    InvalidUtf8,
    InvalidEscape,
    InvalidNumber,
    ControlCharacter,
    DepthLimitExceeded,
    PythonError,
    // Only the validating readers produce this: string content that is not
    // well-formed UTF-8.
    StringUtf8Error,
};

// The first failure of a parse. The offset is where the cursor stood when
// the failure was produced.
class ParseFailure {
public:
    ParseFailure() = default;
    ParseFailure(const ParseFailure&) = delete;
    ParseFailure& operator=(const ParseFailure&) = delete;
    ~ParseFailure() {
        if (content_ != nullptr) PyMem_Free(content_);
    }

    // Records `kind`; returns false so that readers can `return fail(...)`.
    KORVEL_INLINE bool fail(ParseErrorKind kind) {
        kind_ = kind;
        return false;
    }
    bool fail_literal(const char* literal) {
        literal_ = literal;
        return fail(ParseErrorKind::ExpectedLiteral);
    }
    // Takes the exception that a C-API call or Python code just raised.
    bool fail_python() {
        python_error_ = fetch_error();
        return fail(ParseErrorKind::PythonError);
    }
    // Keeps a copy of the string content for the exception's object.
    bool fail_utf8(const char* content, size_t length, Utf8Error error);

    void set_offset(size_t offset) { offset_ = offset; }

    ParseErrorKind kind() const { return kind_; }
    size_t offset() const { return offset_; }

    // The exception for this failure, with the note "at input location N".
    ErrorCarrier to_exception();

private:
    ParseErrorKind kind_ = ParseErrorKind::UnexpectedEof;
    size_t offset_ = 0;
    const char* literal_ = nullptr;
    ErrorCarrier python_error_;
    char* content_ = nullptr;
    size_t content_length_ = 0;
    Utf8Error utf8_{0, 0};
};

}  // namespace korvel
