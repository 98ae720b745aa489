// The JSON grammar, written once. walk_document reads one document without
// recursion and tells a visitor what it finds; the visitor builds Python
// objects (loads) or only checks (Fragment validation). Open non-empty
// containers live on the visitor's heap stack, whose length is the depth.
//
// A failure is recorded in the ParseFailure with the cursor standing where
// the failure was found: its offset is the reported input location.
#pragma once

#include "input_cursor.h"
#include "parse_error.h"

#include <cstring>

namespace korvel {

// The visitor V provides:
//   Value, Key                      what a step yields (owned by the walker
//                                   until handed back to the visitor)
//   read_string/read_key/read_number(cursor, failure, out)
//   null_value/true_value/false_value()
//   empty_array(out, failure), empty_object(out, failure)
//   open_array(failure), open_object(Key&&, failure)   push a frame
//   depth(), top_is_array()
//   append(Value&&, failure)        consumes the value
//   store(Value&&, failure)         consumes the value and the frame's key
//   read_next_key(cursor, failure)  reads a key into the top frame
//   close_array(out), close_object(out, failure)       pop a frame
//   release(Value&)
// The visitor releases whatever frames are left when it is destroyed.
template <class V>
bool walk_document(InputCursor& cursor, V& visitor, size_t depth_limit, ParseFailure& failure,
                   typename V::Value& result) {
    using Value = typename V::Value;
    Value value{};
    cursor.skip_whitespace();

read_value:
    // One value starts exactly at the cursor.
    if (KORVEL_UNLIKELY(cursor.at_end())) return failure.fail(ParseErrorKind::UnexpectedEof);
    switch (cursor.peek()) {
        case '"':
            cursor.advance(1);
            if (!visitor.read_string(cursor, failure, value)) return false;
            break;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9':
            if (!visitor.read_number(cursor, failure, value)) return false;
            break;
        case 'n':
            cursor.advance(1);
            if (cursor.remaining() < 3 || std::memcmp(cursor.current, "ull", 3) != 0) {
                return failure.fail_literal("null");
            }
            cursor.advance(3);
            value = visitor.null_value();
            break;
        case 't':
            cursor.advance(1);
            if (cursor.remaining() < 3 || std::memcmp(cursor.current, "rue", 3) != 0) {
                return failure.fail_literal("true");
            }
            cursor.advance(3);
            value = visitor.true_value();
            break;
        case 'f':
            cursor.advance(1);
            if (cursor.remaining() < 4 || std::memcmp(cursor.current, "alse", 4) != 0) {
                return failure.fail_literal("false");
            }
            cursor.advance(4);
            value = visitor.false_value();
            break;
        case '[':
            cursor.advance(1);
            cursor.skip_whitespace();
            if (cursor.at_end()) return failure.fail(ParseErrorKind::UnexpectedEof);
            if (cursor.peek() == ']') {
                cursor.advance(1);
                if (!visitor.empty_array(value, failure)) return false;
                break;
            }
            // The cursor stays on the first byte of the first element.
            if (!visitor.open_array(failure)) return false;
            if (depth_limit != 0 && visitor.depth() >= depth_limit) {
                return failure.fail(ParseErrorKind::DepthLimitExceeded);
            }
            goto read_value;
        case '{': {
            cursor.advance(1);
            cursor.skip_whitespace();
            if (cursor.at_end()) return failure.fail(ParseErrorKind::UnexpectedEof);
            unsigned char next = cursor.take();
            if (next == '}') {
                if (!visitor.empty_object(value, failure)) return false;
                break;
            }
            if (next != '"') return failure.fail(ParseErrorKind::ExpectedMapItem);
            typename V::Key key{};
            if (!visitor.read_key(cursor, failure, key)) return false;
            cursor.skip_whitespace();
            if (cursor.at_end() || cursor.peek() != ':') {
                visitor.release_key(key);
                return failure.fail(ParseErrorKind::ExpectedMapItem);
            }
            cursor.advance(1);
            cursor.skip_whitespace();
            // The depth check comes after the first key and its colon.
            if (!visitor.open_object(static_cast<typename V::Key&&>(key), failure)) return false;
            if (depth_limit != 0 && visitor.depth() >= depth_limit) {
                return failure.fail(ParseErrorKind::DepthLimitExceeded);
            }
            goto read_value;
        }
        default:
            return failure.fail(ParseErrorKind::ExpectedValue);
    }

    // A value is complete: place it in the innermost open container, or
    // finish the document.
    for (;;) {
        if (visitor.depth() == 0) {
            cursor.skip_whitespace();
            if (!cursor.at_end()) {
                visitor.release(value);
                return failure.fail(ParseErrorKind::ExpectedEof);
            }
            result = value;
            return true;
        }
        if (visitor.top_is_array()) {
            if (!visitor.append(static_cast<Value&&>(value), failure)) return false;
            cursor.skip_whitespace();
            if (cursor.at_end()) return failure.fail(ParseErrorKind::UnexpectedEof);
            unsigned char next = cursor.take();
            if (next == ',') {
                // A `]` right after the comma fails when the value is read.
                cursor.skip_whitespace();
                goto read_value;
            }
            if (next != ']') return failure.fail(ParseErrorKind::ExpectedListItem);
            visitor.close_array(value);
            continue;
        }
        if (!visitor.store(static_cast<Value&&>(value), failure)) return false;
        cursor.skip_whitespace();
        if (cursor.at_end()) return failure.fail(ParseErrorKind::UnexpectedEof);
        unsigned char next = cursor.take();
        if (next == ',') {
            cursor.skip_whitespace();
            if (cursor.at_end() || cursor.peek() != '"') return failure.fail(ParseErrorKind::ExpectedMapItem);
            cursor.advance(1);
            if (!visitor.read_next_key(cursor, failure)) return false;
            cursor.skip_whitespace();
            if (cursor.at_end() || cursor.peek() != ':') return failure.fail(ParseErrorKind::ExpectedMapItem);
            cursor.advance(1);
            cursor.skip_whitespace();
            goto read_value;
        }
        if (next != '}') return failure.fail(ParseErrorKind::ExpectedMapItem);
        if (!visitor.close_object(value, failure)) return false;
    }
}

}  // namespace korvel
