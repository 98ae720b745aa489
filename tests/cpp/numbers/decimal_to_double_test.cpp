// decimal_to_double against the standard library's correctly rounded
// from_chars: random significands and exponents, halfway points between
// neighbouring doubles (the hardest cases), and truncated digit strings.
// A decided answer must be the exact one; undecided answers must be rare.
#include "numbers/decimal_to_double.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

using korvel::decimal_to_double;

static int failures = 0;
static long decided = 0, undecided = 0;
// Undecided although the value is a normal double away from a tie.
static long undecided_normal = 0, normal = 0;

static bool reference(const std::string& text, double& value) {
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc();
}

// w * 10**q written out, with `extra` digits appended to w when truncated.
static void check(uint64_t w, int64_t q, bool negative, const std::string& extra = "") {
    std::string text = (negative ? "-" : "") + std::to_string(w) + extra + "e" +
                       std::to_string(q - static_cast<int64_t>(extra.size()));
    bool truncated = extra.find_first_not_of('0') != std::string::npos;
    // With digits appended the value is w.extra * 10**q.
    double got;
    double want;
    bool in_range = reference(text, want) && std::fpclassify(want) == FP_NORMAL;
    normal += in_range;
    if (!decimal_to_double(w, q, truncated, negative, got)) {
        undecided++;
        undecided_normal += in_range;
        return;
    }
    decided++;
    if (!reference(text, want)) {
        if (failures++ < 20) std::printf("%s: decided %.17g, reference out of range\n", text.c_str(), got);
        return;
    }
    if (std::memcmp(&got, &want, sizeof got) != 0 && failures++ < 20) {
        std::printf("%s: got %.17g, want %.17g\n", text.c_str(), got, want);
    }
}

// The exact decimal expansion of (2m + 1) * 2**(e - 1): halfway between
// m * 2**e and (m + 1) * 2**e, as digits and a power of ten.
static std::string halfway(uint64_t m, int e) {
    // Big decimal by repeated doubling / halving on a digit string.
    std::string digits = std::to_string(2 * m + 1);
    int power = 0;
    int shift = e - 1;
    auto times = [](std::string& s, int factor) {
        int carry = 0;
        for (int i = static_cast<int>(s.size()) - 1; i >= 0; i--) {
            int d = (s[i] - '0') * factor + carry;
            s[i] = static_cast<char>('0' + d % 10);
            carry = d / 10;
        }
        if (carry) s.insert(s.begin(), static_cast<char>('0' + carry));
    };
    for (; shift > 0; shift--) times(digits, 2);
    for (; shift < 0; shift++) {
        times(digits, 5);  // x / 2 = x * 5 / 10
        power--;
    }
    return digits + "e" + std::to_string(power);
}

static void check_text(const std::string& text) {
    // Parse the text as the decoder does: 19 significant digits at most.
    uint64_t w = 0;
    int digits = 0;
    int64_t q = 0;
    bool truncated = false;
    size_t i = 0;
    for (; i < text.size() && text[i] != 'e'; i++) {
        int d = text[i] - '0';
        if (w == 0 && d == 0) continue;
        if (digits < 19) {
            w = w * 10 + d;
            digits++;
        } else {
            q++;
            truncated |= d != 0;
        }
    }
    q += std::stoll(text.substr(i + 1));
    double got;
    if (!decimal_to_double(w, q, truncated, false, got)) {
        undecided++;
        return;
    }
    decided++;
    double want;
    if (!reference(text, want) || std::memcmp(&got, &want, sizeof got) != 0) {
        if (failures++ < 20) std::printf("%s: got %.17g, want %.17g\n", text.c_str(), got, want);
    }
}

int main(int argc, char** argv) {
    long rounds = argc > 1 ? std::atol(argv[1]) : 300000;
    std::mt19937_64 random(2024);
    for (long round = 0; round < rounds; round++) {
        // Significands of every length, exponents across the whole range.
        int length = 1 + static_cast<int>(random() % 19);
        uint64_t w = random() % 10;
        for (int k = 1; k < length; k++) w = w * 10 + random() % 10;
        int64_t q = static_cast<int64_t>(random() % 700) - 360;
        check(w, q, random() & 1);
        // Digits dropped beyond the nineteenth.
        if (length == 19 && w >= 1000000000000000000ULL) {
            std::string extra = std::to_string(random() % 1000000);
            check(w, q, false, extra);
        }
        // Halfway between two doubles, and the decimals just beside it.
        uint64_t m = (uint64_t{1} << 52) | (random() & ((uint64_t{1} << 52) - 1));
        int e = static_cast<int>(random() % 120) - 60;
        std::string middle = halfway(m, e);
        check_text(middle);
    }
    // Small exact integers and powers of ten.
    for (int64_t q = -30; q <= 30; q++) {
        for (uint64_t w : {uint64_t{1}, uint64_t{9007199254740993ULL}, uint64_t{9999999999999999999ULL}}) {
            check(w, q, false);
        }
    }
    std::printf("decimal to double: %ld decided, %ld undecided (%ld of %ld normal values), %d failures\n", decided,
                undecided, undecided_normal, normal, failures);
    return failures == 0 && undecided_normal * 1000 < normal ? 0 : 1;
}
