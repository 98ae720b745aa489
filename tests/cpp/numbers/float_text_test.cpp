// Checks the float writer's shortest digits against std::to_chars, and its
// text against the layout rules: on every class of double (each exponent
// with the smallest, largest and neighbouring significands, powers of two,
// subnormals, integers and short decimals, midpoints between two decimals
// and interval ends on a decimal) and on millions of random bit patterns.
// Each path on its own (the common one, the general one, the exact one and
// the big-integer one) where it decides. Also checks the digit helpers it
// shares with the integer writer.
#include "numbers/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using namespace korvel;

static int failures = 0;
static size_t cases = 0;

enum Path { Common, General, Exact, ByIntegers, path_count };
static const char* const path_names[path_count] = {"common", "general", "exact", "big-integer"};
static size_t undecided[path_count] = {};
static size_t decided[path_count] = {};

static double from_bits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The shortest digits from std::to_chars's shortest scientific text.
static Decimal from_to_chars(double x) {
    char text[32];
    std::to_chars_result result = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific);
    const char* p = text;
    uint64_t d = static_cast<uint64_t>(*p++ - '0');
    int fraction_digits = 0;
    if (*p == '.') {
        for (p++; *p != 'e'; p++, fraction_digits++) d = d * 10 + static_cast<uint64_t>(*p - '0');
    }
    p++;  // 'e'
    bool negative = *p == '-';
    int exponent = 0;
    for (p++; p < result.ptr; p++) exponent = exponent * 10 + (*p - '0');
    return {d, (negative ? -exponent : exponent) - fraction_digits};
}

// Runs one path on a positive double; false when it does not decide.
static bool run_path(Path path, uint64_t bits, Decimal& got) {
    switch (path) {
        case Common: {
            PaddedDecimal padded;
            if (!shortest::is_common(bits) || !shortest::common_shortest(bits, padded)) return false;
            if (padded.first16 < powers_of_ten[15] || padded.first16 >= powers_of_ten[16] || padded.last > 9) {
                got = {0, 0};  // not padded as the text needs it: fails below
                return true;
            }
            got = {padded.first16 * 10 + padded.last, static_cast<int>(padded.exponent) - 16};
            return true;
        }
        case General:
            return shortest::approximate_general(bits, got);
        case Exact:
            return shortest::exact(bits, got);
        case ByIntegers:
            got = shortest::shortest_by_integers(bits);
            return true;
        default:
            return false;
    }
}

// The layout rules applied to std::to_chars's digits.
static std::string reference_text(double x) {
    std::string sign = std::signbit(x) ? "-" : "";
    x = std::fabs(x);
    if (x == 0) return sign + "0.0";
    Decimal d = from_to_chars(x);
    std::string digits = std::to_string(d.significand);
    int n = static_cast<int>(digits.size());
    int e = d.exponent + n - 1;
    if (e < -5 || e > 15) {
        std::string text = digits.substr(0, 1);
        if (n > 1) text += "." + digits.substr(1);
        return sign + text + "e" + (e < 0 ? "-" : "+") + std::to_string(std::abs(e));
    }
    if (n - 1 <= e) return sign + digits + std::string(e + 1 - n, '0') + ".0";
    if (e >= 0) return sign + digits.substr(0, e + 1) + "." + digits.substr(e + 1);
    return sign + "0." + std::string(-e - 1, '0') + digits;
}

// The big-integer path is slow: it runs on the cases that ask for it.
static void check(uint64_t bits, bool by_integers = false) {
    double x = from_bits(bits);
    if (!std::isfinite(x)) return;
    cases++;
    double magnitude = std::fabs(x);
    if (magnitude != 0) {
        uint64_t magnitude_bits;
        std::memcpy(&magnitude_bits, &magnitude, sizeof magnitude_bits);
        Decimal want = from_to_chars(magnitude);
        for (int path = 0; path < path_count; path++) {
            if (path == ByIntegers && !by_integers) continue;
            Decimal got;
            if (!run_path(static_cast<Path>(path), magnitude_bits, got)) {
                undecided[path]++;
                continue;
            }
            decided[path]++;
            // Paths may leave a multiple of 10 as they chose it.
            if (got.significand != 0) got.significand = shortest::remove_trailing_zeros(got.significand, got.exponent);
            if ((got.significand != want.significand || got.exponent != want.exponent) && failures++ < 20) {
                std::printf("%a (%s): digits %llu e%d, want %llu e%d\n", x, path_names[path],
                            static_cast<unsigned long long>(got.significand), got.exponent,
                            static_cast<unsigned long long>(want.significand), want.exponent);
            }
        }
    }
    char text[float_text_room];
    std::memset(text, 'x', sizeof text);
    std::string got(text, format_float(x, text));
    std::string want = reference_text(x);
    if (got != want && failures++ < 20) std::printf("%a: text %s, want %s\n", x, got.c_str(), want.c_str());
}

static void check_digits(uint64_t value) {
    char text[40];
    std::memset(text, 'x', sizeof text);
    char* end = put_u64(text, value);
    char want[24];
    char* want_end = std::to_chars(want, want + sizeof want, value).ptr;
    if ((std::string(text, end) != std::string(want, want_end) ||
         decimal_length(value) != static_cast<unsigned>(want_end - want)) &&
        failures++ < 20) {
        std::printf("digits of %llu: %s\n", static_cast<unsigned long long>(value), std::string(text, end).c_str());
    }
    cases++;
}

int main(int argc, char** argv) {
    // Random patterns per run; more with an argument (scripts run the
    // default under the sanitizers).
    long random_count = argc > 1 ? std::atol(argv[1]) : 3000000;
    std::mt19937_64 random(20240601);
    const uint64_t fraction_mask = (uint64_t{1} << 52) - 1;
    for (uint64_t biased = 0; biased < 2047; biased++) {
        uint64_t top = biased << 52;
        for (uint64_t fraction : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, fraction_mask, fraction_mask - 1,
                                  fraction_mask / 2, fraction_mask / 2 + 1, uint64_t{1} << 51}) {
            check(top | fraction, true);
            check(top | fraction | uint64_t{1} << 63);
        }
        for (int i = 0; i < 200; i++) check(top | (random() & fraction_mask), i % 16 == 0);
    }
    // The smallest subnormals, one by one.
    for (uint64_t bits = 1; bits < 200000; bits++) check(bits, bits % 64 == 0);
    // Doubles halfway between two decimals of the digits' precision, 10**k
    // apart: a * 2**(k - 1) for odd a, k < 0, with a's length putting the
    // interval's width at 10**k (ties go to the even one).
    for (int k = -24; k <= 0; k++) {
        int length = 54 + (232 * k - 50) / 100;
        for (int bits = length - 2; bits <= length + 2; bits++) {
            if (bits < 2 || bits > 53) continue;
            for (int i = 0; i < 2000; i++) {
                uint64_t a = (random() >> (64 - bits)) | uint64_t{1} << (bits - 1) | 1;
                check(std::bit_cast<uint64_t>(std::ldexp(static_cast<double>(a), k - 1)), i % 8 == 0);
            }
        }
    }
    // Interval ends on a multiple of 10**k or 10**(k + 1) (included when the
    // significand is even): 2c - 1 or 2c + 1 is an odd multiple of 5**k or
    // 5**(k + 1), for the exponents where that fits in 54 bits.
    for (int q = 2; q <= 80; q++) {
        int k = shortest::log10_pow2(q);
        for (int extra = 0; extra <= 1; extra++) {
            uint64_t five = shortest::power_of(5, k + extra);
            if (five >= uint64_t{1} << 52) continue;
            for (int i = 0; i < 400; i++) {
                uint64_t j = ((uint64_t{1} << 53) / five + random() % ((uint64_t{1} << 53) / five)) | 1;
                uint64_t end = j * five;  // odd, in [2**53, 2**54)
                if (end < uint64_t{1} << 53 || end >= uint64_t{1} << 54) continue;
                for (uint64_t c : {(end + 1) / 2, (end - 1) / 2}) {
                    if (c < uint64_t{1} << 52 || c >= uint64_t{1} << 53) continue;
                    check(static_cast<uint64_t>(q + 1075) << 52 | (c & fraction_mask), i % 8 == 0);
                }
            }
        }
    }
    // Integers, and short decimals such as data holds.
    for (int64_t i = -100000; i <= 100000; i++) {
        check(std::bit_cast<uint64_t>(static_cast<double>(i)));
        check(std::bit_cast<uint64_t>(static_cast<double>(i) / 100));
        check(std::bit_cast<uint64_t>(static_cast<double>(i) / 1000000));
    }
    for (int e = -330; e <= 310; e++) {
        for (int m = 1; m < 100; m++) {
            double x = std::strtod((std::to_string(m) + "e" + std::to_string(e)).c_str(), nullptr);
            uint64_t bits = std::bit_cast<uint64_t>(x);
            for (int delta = -2; delta <= 2; delta++) check(bits + static_cast<uint64_t>(delta));
        }
    }
    for (long i = 0; i < random_count; i++) check(random(), i % 64 == 0);

    for (uint64_t value = 0; value < 100000; value++) check_digits(value);
    uint64_t power = 1;
    for (int k = 0; k < 20; k++, power *= 10) {
        for (uint64_t value : {power - 1, power, power + 1}) check_digits(value);
    }
    for (int k = 0; k < 64; k++) {
        for (uint64_t value : {(uint64_t{1} << k) - 1, uint64_t{1} << k, (uint64_t{1} << k) + 1}) check_digits(value);
    }
    check_digits(UINT64_MAX);
    // Trailing zeros removed whatever their number, and nothing else.
    for (int i = 0; i < 3000000; i++) {
        uint64_t value = (random() >> (random() % 64)) % 100000000000000000ULL;
        if (i % 2 == 0) value = value % 1000000 * shortest::power_of(10, static_cast<int>(random() % 12));
        if (value == 0) continue;
        int exponent = 0;
        uint64_t got = shortest::remove_trailing_zeros(value, exponent);
        uint64_t want = value;
        int want_exponent = 0;
        while (want % 10 == 0) {
            want /= 10;
            want_exponent++;
        }
        if ((got != want || exponent != want_exponent) && failures++ < 20) {
            std::printf("trailing zeros of %llu: %llu e%d\n", static_cast<unsigned long long>(value),
                        static_cast<unsigned long long>(got), exponent);
        }
        cases++;
    }
    for (int i = 0; i < 1000000; i++) check_digits(random() >> (random() % 64));

    std::printf("float text: %zu cases, %d failures; decided/undecided by path:", cases, failures);
    for (int path = 0; path < path_count; path++) std::printf(" %s %zu/%zu", path_names[path], decided[path], undecided[path]);
    std::printf("\n");
    return failures == 0 ? 0 : 1;
}
