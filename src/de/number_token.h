// The grammar of a number token, shared by the building reader (int or
// float) and the validating reader. Each byte is consumed before it is
// tested, so a failure naming a wrong byte leaves the cursor just after it.
#pragma once

#include "input_cursor.h"
#include "parse_error.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace korvel {

namespace number_token {

inline bool is_digit(unsigned char byte) { return static_cast<unsigned char>(byte - '0') < 10; }

inline void skip_digits(InputCursor& cursor) {
    while (!cursor.at_end() && is_digit(cursor.peek())) cursor.advance(1);
}

// Whether a decimal token that the conversion found out of range is too
// large (true) or too small (false). Such a value is either at least about
// 1.8e308 or below about 2.5e-324, so the power of ten of its first
// significant digit tells which.
inline bool out_of_range_is_overflow(const unsigned char* token, const unsigned char* end) {
    const unsigned char* p = token;
    if (*p == '-') p++;
    long long lead = 0;  // power of ten of the first significant digit
    bool found = false;
    long long integer_digits = 0;
    const unsigned char* integer_start = p;
    while (p != end && is_digit(*p)) {
        if (!found && *p != '0') {
            found = true;
            lead = p - integer_start;  // index among the integer digits
        }
        p++;
        integer_digits++;
    }
    if (found) lead = integer_digits - 1 - lead;
    if (p != end && *p == '.') {
        p++;
        for (long long index = 1; p != end && is_digit(*p); p++, index++) {
            if (!found && *p != '0') {
                found = true;
                lead = -index;
            }
        }
    }
    long long exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        p++;
        bool negative = false;
        if (*p == '+' || *p == '-') negative = *p++ == '-';
        for (; p != end; p++) {
            if (exponent < 1000000000) exponent = exponent * 10 + (*p - '0');
        }
        if (negative) exponent = -exponent;
    }
    return lead + exponent > 0;
}

// Correctly rounded (the standard library's Eisel-Lemire conversion with its
// exact fallback). Fails only when the value is not finite.
inline bool parse_double(const unsigned char* token, const unsigned char* end, double& value) {
    auto result = std::from_chars(reinterpret_cast<const char*>(token), reinterpret_cast<const char*>(end), value);
    if (result.ec == std::errc::result_out_of_range) {
        if (out_of_range_is_overflow(token, end)) return false;
        value = *token == '-' ? -0.0 : 0.0;
        return true;
    }
    return result.ec == std::errc() && std::isfinite(value);
}

}  // namespace number_token

// Mode provides `Value`, `make_integer(token, end, negative, failure, value)`
// and `make_float(double, failure, value)`. The cursor stands on the
// token's first byte, a minus sign or a digit.
template <class Mode>
KORVEL_INLINE bool read_number_token(InputCursor& cursor, ParseFailure& failure, typename Mode::Value& value) {
    using namespace number_token;
    const unsigned char* token = cursor.current;
    bool negative = false;
    if (cursor.peek() == '-') {
        negative = true;
        cursor.advance(1);
        if (cursor.at_end()) return failure.fail(ParseErrorKind::UnexpectedEof);
    }
    unsigned char first = cursor.take();
    if (first != '0') {
        if (!is_digit(first)) return failure.fail(ParseErrorKind::ExpectedDigit);
        skip_digits(cursor);
    }
    bool is_float = false;
    if (!cursor.at_end() && cursor.peek() == '.') {
        is_float = true;
        cursor.advance(1);
        if (cursor.at_end()) return failure.fail(ParseErrorKind::UnexpectedEof);
        if (!is_digit(cursor.take())) return failure.fail(ParseErrorKind::ExpectedDigit);
        skip_digits(cursor);
    }
    if (!cursor.at_end() && (cursor.peek() == 'e' || cursor.peek() == 'E')) {
        is_float = true;
        cursor.advance(1);
        if (cursor.at_end()) return failure.fail(ParseErrorKind::UnexpectedEof);
        if (cursor.peek() == '+' || cursor.peek() == '-') {
            cursor.advance(1);
            if (cursor.at_end()) return failure.fail(ParseErrorKind::UnexpectedEof);
        }
        if (!is_digit(cursor.take())) return failure.fail(ParseErrorKind::ExpectedDigit);
        skip_digits(cursor);
    }
    if (is_float) {
        double number;
        if (!parse_double(token, cursor.current, number)) return failure.fail(ParseErrorKind::InvalidNumber);
        return Mode::make_float(number, failure, value);
    }
    return Mode::make_integer(token, cursor.current, negative, failure, value);
}

}  // namespace korvel
