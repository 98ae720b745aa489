#!/usr/bin/env python3
"""Checks the integer formulas the shortest-digits float writer uses for
logarithms over every exponent a double can have, the shifts they give,
and the constants of src/numbers/pow10_table.h: the range of decimal
exponents k it scales by (10**-k on the general path, 10**-(k + 1) on the
common one), and the k whose g(k) = ceil(10**-k * 2**(127 -
floor(log2(10**-k)))) is exact.

    scripts/check_float_formulas.py
"""
import math
import re
from fractions import Fraction

Q_MIN, Q_MAX = -1074, 971  # binary exponents of c * 2**q, c < 2**53


def floor_log(base, x, n=0):
    """floor(log_base(x)) for a positive Fraction, exactly, searching from n."""
    while Fraction(base) ** n > x:
        n -= 1
    while Fraction(base) ** (n + 1) <= x:
        n += 1
    return n


def floor_log2(x):
    # Within one of the answer: the search takes a step at most.
    return floor_log(2, x, x.numerator.bit_length() - x.denominator.bit_length())


def floor_log10(x):
    return floor_log(10, x)


# The formulas the C++ code uses, checked against exact values.
def log10_pow2(q):
    return (q * 315653) >> 20


def log10_three_quarters_pow2(q):
    return (q * 315653 - 131237) >> 20


def log2_pow10(e):
    return (e * 1741647) >> 19


def check_formulas():
    ks = set()
    for q in range(Q_MIN, Q_MAX + 1):
        k = floor_log10(Fraction(2) ** q)
        assert log10_pow2(q) == k, q
        k3 = floor_log10(Fraction(3, 4) * Fraction(2) ** q)
        assert log10_three_quarters_pow2(q) == k3, q
        for kk in (k, k3):
            ks.add(kk)
            f = floor_log2(Fraction(10) ** -kk)
            assert log2_pow10(-kk) == f, kk
            # The shift that puts the scaled value's binary point in place.
            h = q + f + 1
            assert 1 <= h <= 4, (q, kk, h)
        # The common path (every q but the subnormals' has normal doubles)
        # scales by 10**-(k + 1) and shifts c by q + f + 4 (0 to 3, so
        # that c's 53 bits stay below 2**57).
        f = floor_log2(Fraction(10) ** -(k + 1))
        assert log2_pow10(-(k + 1)) == f, k
        assert 0 <= q + f + 4 <= 3, (q, k)
        ks.add(k + 1)
    return min(ks), max(ks)


def constants():
    text = open(__file__.rsplit("/", 2)[0] + "/src/numbers/pow10_table.h").read()
    return {name: int(value) for name, value in re.findall(r"constexpr int (\w+) = (-?\d+);", text)}


def main():
    k_min, k_max = check_formulas()
    exact = []
    for k in range(k_min, k_max + 1):
        x = Fraction(10) ** -k
        f = floor_log2(x)
        scaled = x * Fraction(2) ** (127 - f)
        g = math.ceil(scaled)
        assert 2**127 <= g < 2**128
        if g == scaled:
            exact.append(k)
    # The exact entries form one run; the C++ code tests k against its ends.
    assert exact == list(range(exact[0], exact[-1] + 1))
    expected = {"pow10_k_min": k_min, "pow10_k_max": k_max, "pow10_exact_min": exact[0], "pow10_exact_max": exact[-1]}
    found = constants()
    for name, value in expected.items():
        assert found.get(name) == value, f"{name} is {found.get(name)}, should be {value}"
    print(f"formulas hold; k from {k_min} to {k_max}, exact from {exact[0]} to {exact[-1]}")


if __name__ == "__main__":
    main()
