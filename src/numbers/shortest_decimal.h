// The shortest decimal that reads back as a given double (nearest to it
// among the shortest, ties to an even last digit): the digits repr()
// shows, on the general path, for the doubles shortest_common.h leaves:
// powers of two, subnormals and the rare cases it cannot decide. Free of
// Python so that the C++ tests can check it alone.
//
// A positive double is x = c * 2**q. Every real in its rounding interval
// reads back as x: the interval reaches half way to each neighbour, with
// its ends included when c is even (ties go to the even significand).
// Scaled by 10**-k, where 10**k is the largest power of ten not above the
// interval's width, the interval is 1 to 10 units wide, so it holds at
// least one integer and at most one multiple of 10. A multiple of 10 in it
// is the shortest decimal; otherwise the integers next to x are, and the
// nearer one wins.
#pragma once

#include "decimal_form.h"
#include "pow10_table.h"
#include "shortest_by_integers.h"

#include <cstdint>

namespace korvel::shortest {

// How far the table entry g for 10**-k can be trusted (see scale()).
enum class Accuracy : uint8_t { Exact, IntegralWhenClose, Approximate };

inline Accuracy accuracy_of(int k) {
    if (k >= pow10_exact_min && k <= pow10_exact_max) return Accuracy::Exact;
    // For 0 < k <= 29 the scaled value c' * 2**q / 10**k is a multiple of
    // 5**-k, so it is an integer or at least 5**-29 > 2**-68 away from one:
    // farther than the table's error can reach.
    if (k > 0 && k <= 29) return Accuracy::IntegralWhenClose;
    return Accuracy::Approximate;
}

// A product g * cp < 2**192 as its top 128 bits and its low 64 bits.
struct Product {
    u128 high;
    uint64_t low;
};

inline Product multiply(Power128 g, uint64_t cp) {
    u128 low = static_cast<u128>(g.low) * cp;
    return {static_cast<u128>(g.high) * cp + static_cast<uint64_t>(low >> 64), static_cast<uint64_t>(low)};
}

// The scaled value v = g * cp / 2**128 (given as the product) rounded to
// odd: floor(v), with its lowest bit set when v is not an integer.
// Comparisons of the result with even integers then come out as they do
// for v itself. g exceeds the true 10**-k * 2**(127 - f) by less than 1,
// so g * cp exceeds the true product by less than cp < 2**59: a fraction
// (the low 128 bits) of at least 2**64 is certainly a fraction, one below
// cp may hide an integer. False when the table cannot tell.
inline bool round_to_odd(Product product, uint64_t cp, Accuracy accuracy, uint64_t& result) {
    uint64_t integral = static_cast<uint64_t>(product.high >> 64);
    uint64_t fraction_high = static_cast<uint64_t>(product.high);
    uint64_t fraction_low = product.low;
    if (fraction_high != 0) {
        result = integral | 1;
        return true;
    }
    switch (accuracy) {
        case Accuracy::Exact:
            result = integral | (fraction_low != 0);
            return true;
        case Accuracy::IntegralWhenClose:
            result = integral | (fraction_low >= cp);
            return true;
        case Accuracy::Approximate:
            result = integral | 1;
            return fraction_low >= cp;
    }
    return false;
}

// The binary form of a finite positive double: the interval in quarter
// units of 2**q, [cb - 2, cb + 2] except below a power of two, where the
// next smaller double is twice as close: [cb - 1, cb + 2]; the decimal
// exponent k and the shift h that scale it.
struct Scaling {
    uint64_t c;
    uint64_t cb;
    uint64_t cbl;
    int k;
    int h;
    Power128 g;
};

// c * 2**q with the interval symmetric or not.
inline Scaling scaling_of(uint64_t c, int q, bool symmetric) {
    int k = symmetric ? log10_pow2(q) : log10_three_quarters_pow2(q);
    // cb << h times g / 2**128 is 4 * x / 10**k, for h in [1, 4].
    int h = q + log2_pow10(-k) + 1;
    return {c, c << 2, (c << 2) - (symmetric ? 2 : 1), k, h, pow10_entry(k)};
}

inline Scaling scaling(uint64_t bits) {
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    int biased = static_cast<int>(bits >> 52);
    uint64_t c = biased != 0 ? fraction | uint64_t{1} << 52 : fraction;
    int q = biased != 0 ? biased - 1075 : -1074;
    return scaling_of(c, q, fraction != 0 || biased <= 1);
}

// Candidates are placed against the ends of the interval by their
// distance to the scaled value and the half-width on that side, both in
// units of 2**-58 quarter units. The distance comes from a product
// truncated to those units, from a g at most 1 too large, the half-width
// from g's high half: each is known to within 1 unit.
// True when `distance` lies within 1 of `width` (both known to within 1),
// so that which is larger cannot be told.
inline bool too_close(uint64_t distance, uint64_t width) { return distance - width + 1 <= 2; }

// One product, and the interval's ends found by adding its half-widths.
// Its choices are made without branches. False when a candidate lies too
// close to an end (or to the midpoint between two candidates) to tell. The
// significand found may end in zeros.
inline bool approximate_scaled(const Scaling& scaled, Decimal& out) {
    // 4 * x / 10**k times 2**58 is u / 2**6; its integral part is 4 * s
    // and the rest, below 2**60, how far x lies above s.
    u128 u = multiply(scaled.g, scaled.cb << scaled.h).high;
    uint64_t s = static_cast<uint64_t>(u >> 66);
    uint64_t above_s = static_cast<uint64_t>(u >> 6) & ((uint64_t{1} << 60) - 1);
    // 2 quarter units scaled: g * 2**(h + 1) / 2**128, times 2**58.
    uint64_t upper_width = scaled.g.high >> (5 - scaled.h);
    uint64_t lower_width = scaled.cb - scaled.cbl == 2 ? upper_width : upper_width >> 1;
    constexpr int unit = 60;  // one candidate step, 4 quarter units
    constexpr uint64_t midpoint = uint64_t{1} << (unit - 1);
    uint64_t tens = s / 10;
    uint64_t below = s - tens * 10;  // s10 = 10 * tens lies 0 to 9 steps below
    // Distances from x down to s10 and s, up to s10 + 10 and s + 1.
    uint64_t to_s10 = (below << unit) + above_s;
    uint64_t to_t10 = ((10 - below) << unit) - above_s;
    uint64_t to_t = (uint64_t{1} << unit) - above_s;
    if (too_close(to_s10, lower_width) | too_close(to_t10, upper_width) | too_close(above_s, lower_width) |
        too_close(to_t, upper_width) | too_close(above_s, midpoint)) {
        return false;
    }
    // A multiple of 10 inside is the shortest (there is at most one);
    // otherwise s or s + 1, whichever is inside, the nearer when both are.
    uint64_t s10_in = to_s10 < lower_width;
    uint64_t t10_in = to_t10 < upper_width;
    uint64_t s_in = above_s < lower_width;
    uint64_t t_in = to_t < upper_width;
    uint64_t s_nearer = above_s < midpoint;
    uint64_t near = s + (1 ^ (s_in & ((t_in ^ 1) | s_nearer)));
    // Selected by masks: the choice depends on the data. A multiple of 10
    // is left as it is: its trailing zeros are counted by whoever needs
    // them.
    uint64_t short_mask = 0 - (s10_in | t10_in);
    uint64_t d = ((s - below + (t10_in ? 10 : 0)) & short_mask) | (near & ~short_mask);
    out = {d, scaled.k};
    return true;
}

inline bool approximate_general(uint64_t bits, Decimal& out) {
    return approximate_scaled(scaling(bits), out);
}

// The exact path for a finite positive double given as its bits: three
// products, each rounded to odd; false when the table cannot decide.
inline bool exact(uint64_t bits, Decimal& out) {
    Scaling scaled = scaling(bits);
    uint64_t c = scaled.c, cb = scaled.cb, cbl = scaled.cbl, cbr = cb + 2;
    int k = scaled.k, h = scaled.h;
    Power128 g = scaled.g;
    Accuracy accuracy = accuracy_of(k);
    uint64_t vb, vbl, vbr;
    if (!round_to_odd(multiply(g, cb << h), cb << h, accuracy, vb) ||
        !round_to_odd(multiply(g, cbl << h), cbl << h, accuracy, vbl) ||
        !round_to_odd(multiply(g, cbr << h), cbr << h, accuracy, vbr)) {
        return false;
    }
    // An end of the interval counts only when c is even; `excluded` turns
    // "end <= 4 * candidate" into "end < 4 * candidate".
    uint64_t excluded = c & 1;
    uint64_t s = vb >> 2;  // floor(x / 10**k)
    // The multiple of 10 below or above x, if one is inside.
    uint64_t s10 = s / 10 * 10;
    uint64_t t10 = s10 + 10;
    bool s10_in = vbl + excluded <= s10 << 2;
    bool t10_in = (t10 << 2) + excluded <= vbr;
    if (s10_in != t10_in) {
        int exponent = k;
        uint64_t d = remove_trailing_zeros(s10_in ? s10 : t10, exponent);
        out = {d, exponent};
        return true;
    }
    // The integers next to x: one of them is inside; when both are, the
    // nearer one, ties to even (vb compared with 4 * s + 2, the midpoint).
    uint64_t t = s + 1;
    bool s_in = vbl + excluded <= s << 2;
    bool t_in = (t << 2) + excluded <= vbr;
    uint64_t d;
    if (s_in != t_in) {
        d = s_in ? s : t;
    } else {
        uint64_t midpoint = (s << 2) + 2;
        d = vb < midpoint || (vb == midpoint && (s & 1) == 0) ? s : t;
    }
    out = {d, k};
    return true;
}

// Zero excluded: powers of two, subnormals and what the common path
// leaves undecided, kept out of its code so that their values do not
// crowd its registers.
__attribute__((noinline)) inline PaddedDecimal general(uint64_t bits) {
    Decimal result;
    if (!approximate_general(bits, result) && !exact(bits, result)) result = shortest_by_integers(bits);
    return pad(result);
}

}  // namespace korvel::shortest
