// Checks the float writer's shortest digits against std::to_chars, and its
// text against the layout rules: on every class of double (each exponent
// with the smallest, largest and neighbouring significands, powers of two,
// subnormals, integers and short decimals) and on millions of random bit
// patterns. Also checks the digit helpers it shares with the integer writer.
#include "ser/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using namespace korvel;

// Compares the writer's output with answers obtained another way, counting mismatches instead of
// stopping at the first. main generates the inputs: check takes a double's bits through both digit
// paths and then the complete formatter, and check_digits takes an integer. Both add to the same
// static counters as main's own trailing-zero loop, and main turns the failure count into the exit
// status. The generator's seed is fixed, so runs with the same argument repeat the same inputs.
static int failures = 0;
static size_t cases = 0;
// Index 0 counts values the approximate path declined, index 1 the exact path. These are only
// reported; declining does not fail the run.
static size_t undecided[2] = {0, 0};

static double from_bits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The layout rules applied to std::to_chars's digits.
static std::string reference_text(double x) {
    // signbit sees the sign of -0.0, which a comparison with zero would miss, so negative zero
    // must come out as "-0.0".
    std::string sign = std::signbit(x) ? "-" : "";
    x = std::fabs(x);
    if (x == 0) return sign + "0.0";
    Decimal d = shortest::from_to_chars(x);
    std::string digits = std::to_string(d.significand);
    int n = static_cast<int>(digits.size());
    // The power of ten of the first digit: 125 with exponent -1 has n = 3, so e = 1, as in 1.25e1.
    int e = d.exponent + n - 1;
    // Plain notation covers e from -5 to 15: 1e-5 becomes "0.00001", while 1e-6 and 1e+16 keep the
    // exponent form, without padding the exponent.
    if (e < -5 || e > 15) {
        std::string text = digits.substr(0, 1);
        if (n > 1) text += "." + digits.substr(1);
        return sign + text + "e" + (e < 0 ? "-" : "+") + std::to_string(std::abs(e));
    }
    // No digit falls after the point, so zeros fill up to the units place: 12 with exponent 2 has
    // e = 3 and gives "1200.0".
    if (n - 1 <= e) return sign + digits + std::string(e + 1 - n, '0') + ".0";
    if (e >= 0) return sign + digits.substr(0, e + 1) + "." + digits.substr(e + 1);
    // For 125 with exponent -5, e is -3, so two zeros precede the digits: "0.00125".
    return sign + "0." + std::string(-e - 1, '0') + digits;
}

static void check(uint64_t bits) {
    double x = from_bits(bits);
    // Infinities and NaNs are dropped here, so callers may pass any bit pattern.
    if (!std::isfinite(x)) return;
    cases++;
    double magnitude = std::fabs(x);
    // Zero skips the digit paths and has only its text checked.
    if (magnitude != 0) {
        uint64_t magnitude_bits;
        std::memcpy(&magnitude_bits, &magnitude, sizeof magnitude_bits);
        Decimal want = shortest::from_to_chars(magnitude);
        // Each path on its own, where it decides.
        for (int path = 0; path < 2; path++) {
            Decimal got;
            bool decided = path == 0 ? shortest::approximate(magnitude_bits, got) : shortest::exact(magnitude_bits, got);
            if (!decided) {
                undecided[path]++;
                continue;
            }
            // The approximate path leaves a multiple of 10 as it chose it.
            got.significand = shortest::remove_trailing_zeros(got.significand, got.exponent);
            // failures goes up on each mismatch, but only while it was below 20 is a line printed;
            // the limit is shared by all checks.
            if ((got.significand != want.significand || got.exponent != want.exponent) && failures++ < 20) {
                std::printf("%a (%s): digits %llu e%d, want %llu e%d\n", x, path == 0 ? "approximate" : "exact",
                            static_cast<unsigned long long>(got.significand), got.exponent,
                            static_cast<unsigned long long>(want.significand), want.exponent);
            }
        }
    }
    char text[float_text_room];
    // The filler makes a character that is counted in the result but never written show up as a
    // mismatch.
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
    // Biased exponent 0 holds zero and the subnormals; 2047 is left out because it holds only
    // infinities and NaNs.
    for (uint64_t biased = 0; biased < 2047; biased++) {
        uint64_t top = biased << 52;
        for (uint64_t fraction : {uint64_t{0}, uint64_t{1}, uint64_t{2}, uint64_t{3}, fraction_mask, fraction_mask - 1,
                                  fraction_mask / 2, fraction_mask / 2 + 1, uint64_t{1} << 51}) {
            check(top | fraction);
            check(top | fraction | uint64_t{1} << 63);
        }
        for (int i = 0; i < 200; i++) check(top | (random() & fraction_mask));
    }
    // The smallest subnormals, one by one.
    for (uint64_t bits = 1; bits < 200000; bits++) check(bits);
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
            // Stepping the bits visits adjacent doubles. Around zero the subtraction wraps to a
            // NaN pattern, which check drops; below infinity it reaches the largest finite
            // doubles.
            for (int delta = -2; delta <= 2; delta++) check(bits + static_cast<uint64_t>(delta));
        }
    }
    for (long i = 0; i < random_count; i++) check(random());

    for (uint64_t value = 0; value < 100000; value++) check_digits(value);
    uint64_t power = 1;
    // The last power tested is 10**19, which still fits in 64 bits; the multiplication after it
    // wraps, but the result is not used.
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
        // Half the values get up to 11 extra zeros; 999999 * 10**11 stays below the 10**17 bound
        // of the line above.
        if (i % 2 == 0) value = value % 1000000 * shortest::power_of(10, static_cast<int>(random() % 12));
        // Zero would keep the reference loop below dividing forever.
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
    // The random shift varies the length; unshifted values would mostly have 19 or 20 digits.
    for (int i = 0; i < 1000000; i++) check_digits(random() >> (random() % 64));

    std::printf("float text: %zu cases, undecided: %zu by the approximate path, %zu by the exact one; %d failures\n",
                cases, undecided[0], undecided[1], failures);
    return failures == 0 ? 0 : 1;
}
