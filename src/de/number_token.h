// The grammar of a number token, shared by the building reader (int or
// float) and the validating reader. Each byte is consumed before it is
// tested, so a failure naming a wrong byte leaves the cursor just after it.
#pragma once

#include "../byte_order.h"
#include "../numbers/decimal_to_double.h"
#include "../numbers/digit_block.h"
#include "input_cursor.h"
#include "parse_error.h"

#include <cstdint>
#include <cstring>

namespace korvel {

namespace number_token {

inline bool is_digit(unsigned char byte) { return static_cast<unsigned char>(byte - '0') < 10; }

using digit_block::eight_digits;
using digit_block::non_digits;

inline constexpr uint64_t powers_of_ten[] = {1,
                                             10,
                                             100,
                                             1000,
                                             10000,
                                             100000,
                                             1000000,
                                             10000000,
                                             100000000,
                                             1000000000,
                                             10000000000,
                                             100000000000,
                                             1000000000000,
                                             10000000000000,
                                             100000000000000,
                                             1000000000000000,
                                             10000000000000000,
                                             100000000000000000,
                                             1000000000000000000};

// Reads a run of digits into w (w * 10 + digit each; it wraps past 19
// digits, which the caller then reads again from the text), eight bytes at
// a time while eight bytes remain.
KORVEL_INLINE uint64_t read_digits(InputCursor& cursor, uint64_t w) {
    const unsigned char* p = cursor.current;
    const unsigned char* end = cursor.end;
    while (end - p >= 8) {
        uint64_t chunk = load_le64(p);
        uint64_t other = non_digits(chunk);
        if (other == 0) {
            w = w * 100000000 + eight_digits(chunk);
            p += 8;
            continue;
        }
        unsigned count = static_cast<unsigned>(__builtin_ctzll(other)) >> 3;
        if (count != 0) {
            // The digits move to the top bytes; the zeros shifted in below
            // read as leading zeros.
            unsigned shift = 8 * (8 - count);
            w = w * powers_of_ten[count] + eight_digits((chunk << shift) | (0x3030303030303030ULL >> (64 - shift)));
            p += count;
        }
        cursor.current = p;
        return w;
    }
    while (p != end && is_digit(*p)) w = w * 10 + (*p++ - '0');
    cursor.current = p;
    return w;
}

}  // namespace number_token

// The significant digits of a number token: up to 19 of them in `w`, and
// the power of ten that scales them.
struct DecimalDigits {
    uint64_t w = 0;
    int64_t scale = 0;       // w * 10**scale, before the exponent part
    bool exact = true;       // at most 18 digits, all in w: an integer that fits 64 bits
    bool truncated = false;  // a nonzero digit did not fit in w

    // The power of ten of the first significant digit (w is not 0).
    int64_t leading_power() const {
        int64_t power = scale;
        for (uint64_t rest = w; rest >= 10; rest /= 10) power++;
        return power;
    }

    // Reads digits counted from the token's text when there are more than
    // 19 of them, keeping the first 19 significant ones.
    KORVEL_NOINLINE void from_text(const unsigned char* integer, const unsigned char* integer_end,
                                   const unsigned char* fraction, const unsigned char* fraction_end) {
        w = 0;
        scale = 0;
        int count = 0;
        for (const unsigned char* p = integer; p != integer_end; p++) {
            if (count < 19) {
                w = w * 10 + (*p - '0');
                count += w != 0;
            } else {
                scale++;
                truncated |= *p != '0';
            }
        }
        for (const unsigned char* p = fraction; p != fraction_end; p++) {
            if (count < 19) {
                w = w * 10 + (*p - '0');
                count += w != 0;
                scale--;
            } else {
                truncated |= *p != '0';
            }
        }
        exact = !truncated && scale == 0 && count < 19;
    }
};

// Mode provides `Value`, `make_integer(token, end, negative, digits,
// failure, value)` and `make_float(double, failure, value)`. The cursor
// stands on the token's first byte, a minus sign or a digit.
//
// Any token, byte by byte: near either end of the input, long digit runs,
// and every malformed token.
template <class Mode>
KORVEL_INLINE bool read_number_bytes(InputCursor& cursor, ParseFailure& failure, typename Mode::Value& value) {
    using namespace number_token;
    const unsigned char* token = cursor.current;
    bool negative = false;
    if (cursor.peek() == '-') {
        negative = true;
        cursor.advance(1);
        if (cursor.at_end()) return failure.fail(ParseErrorKind::UnexpectedEof);
    }
    DecimalDigits digits;
    // Digits are gathered into w as they pass; past 19 they are read again
    // from the text.
    const unsigned char* integer = cursor.current;
    unsigned char first = cursor.take();
    if (first != '0') {
        if (!is_digit(first)) return failure.fail(ParseErrorKind::ExpectedDigit);
        digits.w = read_digits(cursor, first - '0');
    }
    const unsigned char* integer_end = cursor.current;
    const unsigned char* fraction = integer_end;
    bool is_float = false;
    if (!cursor.at_end() && cursor.peek() == '.') {
        is_float = true;
        cursor.advance(1);
        if (cursor.at_end()) return failure.fail(ParseErrorKind::UnexpectedEof);
        fraction = cursor.current;
        unsigned char digit = cursor.take();
        if (!is_digit(digit)) return failure.fail(ParseErrorKind::ExpectedDigit);
        digits.w = read_digits(cursor, digits.w * 10 + (digit - '0'));
    }
    const unsigned char* fraction_end = is_float ? cursor.current : fraction;
    size_t count = static_cast<size_t>((integer_end - integer) + (fraction_end - fraction));
    digits.scale = -(fraction_end - fraction);
    // Leading zeros (only after "0.") do not count; any other 19 digits fit.
    if (KORVEL_UNLIKELY(count > 18)) {
        if (count > 19 || *integer != '0') digits.from_text(integer, integer_end, fraction, fraction_end);
    }
    int64_t exponent = 0;
    if (!cursor.at_end() && (cursor.peek() == 'e' || cursor.peek() == 'E')) {
        is_float = true;
        cursor.advance(1);
        if (cursor.at_end()) return failure.fail(ParseErrorKind::UnexpectedEof);
        bool negative_exponent = false;
        if (cursor.peek() == '+' || cursor.peek() == '-') {
            negative_exponent = cursor.peek() == '-';
            cursor.advance(1);
            if (cursor.at_end()) return failure.fail(ParseErrorKind::UnexpectedEof);
        }
        unsigned char digit = cursor.take();
        if (!is_digit(digit)) return failure.fail(ParseErrorKind::ExpectedDigit);
        exponent = digit - '0';
        while (!cursor.at_end() && is_digit(cursor.peek())) {
            unsigned next = cursor.take() - '0';
            // Beyond this the value is zero or infinite anyway.
            if (exponent < 1000000000) exponent = exponent * 10 + next;
        }
        if (negative_exponent) exponent = -exponent;
    }
    if (is_float) {
        double number;
        if (!decimal_to_double(digits.w, digits.scale + exponent, digits.truncated, negative, number) &&
            !library_double(token, cursor.current, digits.leading_power() + exponent, number)) {
            return failure.fail(ParseErrorKind::InvalidNumber);
        }
        return Mode::make_float(number, failure, value);
    }
    return Mode::make_integer(token, cursor.current, negative, digits, failure, value);
}

// The byte reader out of line, for tokens the block reader leaves.
template <class Mode>
KORVEL_NOINLINE bool read_number_text(InputCursor& cursor, ParseFailure& failure, typename Mode::Value& value) {
    return read_number_bytes<Mode>(cursor, failure, value);
}

// The common token, from a look at its first 16 bytes and, for a fraction,
// the next 16: at most 14 integer digits, at most 19 digits with the
// fraction, an exponent of at most four digits. It needs sixteen readable
// bytes before the token and 40 from its start; anything else, every
// malformed token included, is left to read_number_text from the token's
// start, so failures are reported alike. Where the digits and the fraction
// end is worked out from bit masks, without a branch on the bytes: the next
// token's reading waits for it.
//
// Within the last tail_margin bytes, and so in every short document, the
// byte reader reads instead: a short document read again and again has its
// branches learnt, and then they beat the block's chain of dependent steps.
inline constexpr ptrdiff_t tail_margin = 256;

template <class Mode>
KORVEL_INLINE bool read_number_token(InputCursor& cursor, ParseFailure& failure, typename Mode::Value& value) {
    using namespace number_token;
    const unsigned char* token = cursor.current;
    if (cursor.end - token < tail_margin || token - cursor.begin < 16) {
        return read_number_bytes<Mode>(cursor, failure, value);
    }
    // The first byte is a digit or the sign.
    uint64_t digits_at = digit_bits(token) | 1;
    unsigned position = static_cast<unsigned>(__builtin_ctzll(~digits_at));
    bool negative = *token == '-';
    unsigned count = position - negative;
    // No digit, fifteen or more (the first 16 bytes may not hold them
    // all), or a leading zero before another digit.
    if (KORVEL_UNLIKELY(count - 1 >= 14 || (token[negative] == '0' && count > 1))) {
        return read_number_text<Mode>(cursor, failure, value);
    }
    DecimalDigits digits;
    digits.w = digits_value(token + position, count);
    unsigned length = position;
    bool is_float = false;
    if (token[position] == '.') {
        // The fraction may reach into the next 16 bytes; digits to their
        // end fail the test on the count.
        digits_at |= uint64_t{digit_bits(token + 16)} << 16;
        unsigned fraction = static_cast<unsigned>(__builtin_ctzll(~(digits_at >> (position + 1))));
        if (KORVEL_UNLIKELY(fraction == 0 || count + fraction > 19)) {
            return read_number_text<Mode>(cursor, failure, value);
        }
        length += 1 + fraction;
        uint64_t fraction_value = digits_value(token + length, fraction);
        // 17 or 18 digits (after a short integer part): the first ones
        // from the block before the last 16.
        if (KORVEL_UNLIKELY(fraction > 16)) {
            fraction_value += digits_value(token + length - 16, fraction - 16) * powers_of_ten[16];
        }
        digits.w = digits.w * powers_of_ten[fraction] + fraction_value;
        digits.scale = -static_cast<int64_t>(fraction);
        is_float = true;
    }
    const unsigned char* end = token + length;
    if ((*end | 0x20) == 'e') {
        const unsigned char* exponent_digits = end + 1;
        bool negative_exponent = *exponent_digits == '-';
        exponent_digits += negative_exponent || *exponent_digits == '+';
        int64_t exponent = 0;
        for (end = exponent_digits; is_digit(*end) && end - exponent_digits < 4; end++) exponent = exponent * 10 + (*end - '0');
        // No digit, or more than four.
        if (KORVEL_UNLIKELY(end == exponent_digits || is_digit(*end))) return read_number_text<Mode>(cursor, failure, value);
        digits.scale += negative_exponent ? -exponent : exponent;
        is_float = true;
    }
    cursor.current = end;
    if (is_float) {
        double number;
        if (!decimal_to_double(digits.w, digits.scale, false, negative, number) &&
            !library_double(token, end, digits.leading_power(), number)) {
            return failure.fail(ParseErrorKind::InvalidNumber);
        }
        return Mode::make_float(number, failure, value);
    }
    return Mode::make_integer(token, end, negative, digits, failure, value);
}

}  // namespace korvel
