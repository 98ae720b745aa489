// The shortest decimal by exact integer arithmetic: the last resort, for
// what the 128-bit powers of ten cannot decide. Slow (a few microseconds)
// and simple: the same candidates as the table's paths, each compared with
// the interval's ends as whole numbers of up to 1200 bits.
#pragma once

#include "decimal_form.h"

#include <cstdint>

namespace korvel::shortest {

// A nonnegative integer below 2**1280, 64-bit limbs from the lowest.
class BigInteger {
public:
    explicit BigInteger(uint64_t value) : limbs_{value}, size_(1) {}

    void multiply(uint64_t factor) {
        unsigned __int128 carry = 0;
        for (int i = 0; i < size_; i++) {
            carry += static_cast<unsigned __int128>(limbs_[i]) * factor;
            limbs_[i] = static_cast<uint64_t>(carry);
            carry >>= 64;
        }
        if (carry != 0) limbs_[size_++] = static_cast<uint64_t>(carry);
    }

    void multiply_by_power_of_ten(int n) {
        for (; n >= 19; n -= 19) multiply(10000000000000000000ULL);
        uint64_t rest = 1;
        for (; n > 0; n--) rest *= 10;
        multiply(rest);
    }

    void shift_left(int n) {
        int words = n / 64, bits = n % 64;
        if (bits != 0) {
            limbs_[size_] = 0;
            for (int i = size_; i > 0; i--) limbs_[i] = limbs_[i] << bits | limbs_[i - 1] >> (64 - bits);
            limbs_[0] <<= bits;
            size_ += limbs_[size_] != 0;
        }
        if (words != 0) {
            for (int i = size_ - 1; i >= 0; i--) limbs_[i + words] = limbs_[i];
            for (int i = 0; i < words; i++) limbs_[i] = 0;
            size_ += words;
        }
    }

    // -1, 0 or 1 as a is below, equal to or above b.
    friend int compare(const BigInteger& a, const BigInteger& b) {
        if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
        for (int i = a.size_ - 1; i >= 0; i--) {
            if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
        }
        return 0;
    }

private:
    uint64_t limbs_[20];
    int size_;  // the highest limb is nonzero, or the value is 0 in one limb
};

// x = c * 2**q and 10**k as integers up to a common factor: n * 2**(q - 2)
// (quarter units) against m * 10**k is n * unit against m * ten.
class ExactScale {
public:
    ExactScale(int q, int k) : unit_(1), ten_(1) {
        (q >= 2 ? unit_ : ten_).shift_left(q >= 2 ? q - 2 : 2 - q);
        (k >= 0 ? ten_ : unit_).multiply_by_power_of_ten(k >= 0 ? k : -k);
    }

    // Compares m * 10**k with n quarter units.
    int compare_decimal(uint64_t m, uint64_t n) const {
        BigInteger left = ten_, right = unit_;
        left.multiply(m);
        right.multiply(n);
        return compare(left, right);
    }

private:
    BigInteger unit_, ten_;
};

// The shortest decimal of a finite positive double given as its bits, as
// the table's paths would find it: the multiple of 10 inside the interval,
// else the integer inside nearest to x (ties to even), in units of 10**k.
inline Decimal shortest_by_integers(uint64_t bits) {
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    int biased = static_cast<int>(bits >> 52);
    uint64_t c = biased != 0 ? fraction | uint64_t{1} << 52 : fraction;
    int q = biased != 0 ? biased - 1075 : -1074;
    bool symmetric = fraction != 0 || biased <= 1;
    int k = symmetric ? log10_pow2(q) : log10_three_quarters_pow2(q);
    ExactScale scale(q, k);
    uint64_t cb = c << 2, cbl = cb - (symmetric ? 2 : 1), cbr = cb + 2;
    // The ends count when c is even.
    int excluded = static_cast<int>(c & 1);
    auto inside = [&](uint64_t m) {
        return scale.compare_decimal(m, cbl) >= excluded && scale.compare_decimal(m, cbr) <= -excluded;
    };
    // s = floor(x / 10**k) < 2**58, bit by bit.
    uint64_t s = 0;
    for (int bit = 57; bit >= 0; bit--) {
        uint64_t trial = s | uint64_t{1} << bit;
        if (scale.compare_decimal(trial, cb) <= 0) s = trial;
    }
    uint64_t s10 = s - s % 10, t10 = s10 + 10;
    bool s10_in = inside(s10), t10_in = inside(t10);
    if (s10_in != t10_in) {
        int exponent = k;
        return {remove_trailing_zeros(s10_in ? s10 : t10, exponent), exponent};
    }
    bool s_in = inside(s), t_in = inside(s + 1);
    if (s_in != t_in) return {s_in ? s : s + 1, k};
    // Both: x against their midpoint, 2x against 2s + 1 (times 10**k).
    int side = scale.compare_decimal(2 * s + 1, 2 * cb);
    return {side > 0 || (side == 0 && s % 2 == 0) ? s : s + 1, k};
}

}  // namespace korvel::shortest
