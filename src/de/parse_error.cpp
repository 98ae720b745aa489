/*
 * Turns a recorded parse failure into the Python exception that reports it. The kind decides which
 * of the failure's other fields matter: a Python error is passed on as it is, ill-formed string
 * content becomes a UnicodeDecodeError, and the remaining kinds become a ValueError with a fixed
 * or formatted text. fail_utf8 keeps what the second case needs until to_exception runs, which
 * also attaches the input offset as a note.
 */
#include "parse_error.h"

#include <cstdio>
#include <cstring>

namespace korvel {
namespace {

const char* message_of(ParseErrorKind kind) {
    switch (kind) {
        case ParseErrorKind::UnexpectedEof: return "unexpected EOF";
        case ParseErrorKind::ExpectedEof: return "expected EOF";
        case ParseErrorKind::ExpectedLiteral: return "expected literal";
        case ParseErrorKind::ExpectedListItem: return "expected list item";
        case ParseErrorKind::ExpectedMapItem: return "expected map item";
        case ParseErrorKind::ExpectedDigit: return "expected a decimal digit";
        case ParseErrorKind::ExpectedValue: return "expected a JSON value";
        case ParseErrorKind::InvalidUtf8: return "invalid UTF-8 encoding";
        case ParseErrorKind::InvalidEscape: return "invalid string escape sequence";
        case ParseErrorKind::InvalidNumber: return "invalid number";
        case ParseErrorKind::ControlCharacter: return "unescaped control character in string";
        case ParseErrorKind::DepthLimitExceeded: return "depth limit exceeded";
        // These two have no fixed text; to_exception handles them before it would ask for one.
        case ParseErrorKind::PythonError:
        case ParseErrorKind::StringUtf8Error: break;
    }
    return "invalid JSON";
}

// The range reported is start up to but not including end. With a valid prefix of 2 bytes and an
// invalid sequence of 1, it is 2 to 3. A sequence length of 0 stands for a character cut off by
// the end of the content, so the range then runs to length.
ErrorCarrier utf8_exception(const char* content, size_t length, Utf8Error error) {
    char reason[96];
    size_t start = error.valid_prefix_length;
    size_t end;
    if (error.invalid_sequence_length != 0) {
        std::snprintf(reason, sizeof reason, "invalid utf-8 sequence of %u bytes from index %zu",
                      error.invalid_sequence_length, start);
        end = start + error.invalid_sequence_length;
    } else {
        std::snprintf(reason, sizeof reason, "incomplete utf-8 byte sequence from index %zu", start);
        end = length;
    }
    PyObject* exception = PyUnicodeDecodeError_Create("utf-8", content, static_cast<Py_ssize_t>(length),
                                                      static_cast<Py_ssize_t>(start),
                                                      static_cast<Py_ssize_t>(end), reason);
    // If the exception cannot be created, the error raised by that attempt is reported instead.
    if (exception == nullptr) return fetch_error();
    return ErrorCarrier::raised(exception);
}

}  // namespace

// Copies the content, so that to_exception does not depend on the caller's buffer lasting. When
// the copy cannot be allocated, the failure becomes a MemoryError instead.
bool ParseFailure::fail_utf8(const char* content, size_t length, Utf8Error error) {
    // PyMem_Malloc(0) is avoided: an empty content cannot be ill-formed, but
    // keep one byte so the pointer is never NULL on success.
    content_ = static_cast<char*>(PyMem_Malloc(length == 0 ? 1 : length));
    if (content_ == nullptr) {
        PyErr_NoMemory();
        return fail_python();
    }
    if (length != 0) std::memcpy(content_, content, length);
    content_length_ = length;
    utf8_ = error;
    return fail(ParseErrorKind::StringUtf8Error);
}

ErrorCarrier ParseFailure::to_exception() {
    ErrorCarrier exception;
    switch (kind_) {
        case ParseErrorKind::PythonError:
            // Moved out, so to_exception can deliver a Python error only once.
            exception = std::move(python_error_);
            break;
        case ParseErrorKind::ExpectedLiteral:
            exception = ErrorCarrier::lazy_format(PyExc_ValueError, "expected \"%s\"", literal_);
            break;
        case ParseErrorKind::StringUtf8Error:
            exception = utf8_exception(content_, content_length_, utf8_);
            break;
        default:
            exception = ErrorCarrier::lazy(PyExc_ValueError, message_of(kind_));
            break;
    }
    char note[64];
    // The text is 18 characters plus at most 20 digits for a 64-bit offset, so it is never cut and
    // length is the true size of the note.
    int length = std::snprintf(note, sizeof note, "at input location %zu", offset_);
    // A note that cannot be attached is dropped; the exception still goes up.
    ErrorCarrier ignored = add_note_to(exception, note, static_cast<size_t>(length));
    return exception;
}

}  // namespace korvel
