"""Number tokens inside a document, where the block reader takes them (16
bytes or more from the start, 256 or more before the end), against the same
tokens near the start, where the byte reader does: the same values, the same
failures at the same places, for loadb and for Fragment validation."""
import json
import math
import struct

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import korvel
from conftest import examples

PAD = 20
# Beyond the last 256 bytes, which the byte reader reads.
AFTER = 300


def outcome(call, document):
    try:
        return "value", repr(call(document))
    except ValueError as error:
        return "error", error.args, error.__notes__


def shifted(result, by):
    if result[0] == "value":
        return result
    kind, args, notes = result
    location = int(notes[0].rsplit(" ", 1)[1])
    return kind, args, [f"at input location {location + by}"]


def agree(token, follower=b"]"):
    near_start = b"[" + token + follower
    inside = b"[" + b" " * PAD + token + follower + b" " * AFTER
    for call in (korvel.loadb, korvel.Fragment):
        first = outcome(call, near_start)
        if call is korvel.Fragment and first[0] == "value":
            first = ("value", "ok")
        second = outcome(call, inside)
        if call is korvel.Fragment and second[0] == "value":
            second = ("value", "ok")
        assert second == shifted(first, PAD), (token, follower)


TOKENS = [
    # integers of every length around the block reader's limits
    *(b"7" * n for n in range(1, 22)),
    *(b"-" + b"9" * n for n in range(1, 22)),
    b"0", b"-0", b"10", b"1000000000000000", b"999999999999999", b"9007199254740993",
    b"18446744073709551615", b"18446744073709551616", b"-9223372036854775808",
    # fractions: digits up to 19 in all, and past it
    b"0.0", b"-0.0", b"0.5", b"1.5", b"65.613616999999977", b"-65.613616999999977",
    b"43.420273000000009", b"0.000000000000001234", b"0.1234567890123456789",
    b"1.234567890123456789", b"12345678901234567.89", b"123456789012345.6789",
    b"1234567890123456.7", b"1." + b"9" * 15, b"1." + b"9" * 16, b"1." + b"9" * 17,
    b"9." + b"9" * 18, b"0." + b"0" * 30 + b"1", b"2.2250738585072011e-308",
    b"1.7976931348623157e308", b"1.7976931348623159e308", b"4.9e-324", b"2.4e-324",
    b"9007199254740993.0", b"9007199254740992.5", b"0.30000000000000004",
    # exponents of every length
    b"1e5", b"1E5", b"1e+5", b"1e-5", b"1.5e0", b"1.5e-0", b"1e0005", b"1e00005",
    b"1e308", b"1e309", b"1e-324", b"-1e-400", b"1.5e22", b"1.5e23", b"1e-22", b"1e-23",
    b"123456789e-10", b"5e-324", b"1e9999", b"1e99999",
    # malformed
    b"-", b"-a", b"--1", b"-.5", b"- 1", b"01", b"-01", b"00", b"00.5", b"1.", b"1.x", b"1.e5",
    b"1..5", b"1.2.3", b"1e", b"1E", b"1e+", b"1e-", b"1e+x", b"1ex", b"1e+-1", b"1.5e",
    b"123abc", b"1e5.0", b"1e5e5", b"0x10", b"1-2", b"1+2", b"1.5-", b"1.5.", b"1/2", b"1)",
    b"1e400", b"-1e400",
]


@pytest.mark.parametrize("token", TOKENS, ids=[t.decode() for t in TOKENS])
@pytest.mark.parametrize("follower", [b"]", b",0]", b" ]", b"\n]", b"}"])
def test_same_as_near_the_start(token, follower):
    agree(token, follower)


def test_long_tokens_reach_past_the_block():
    for length in range(25, 45):
        agree(b"1" * length)
        agree(b"0." + b"1" * length)
        agree(b"1." + b"0" * length + b"e5")


NUMBER_BYTES = "0123456789.eE+-"


@settings(max_examples=examples(2000))
@given(st.text(NUMBER_BYTES, min_size=1, max_size=40).map(str.encode), st.sampled_from([b"]", b",1]", b"x]", b"9]", b"e]"]))
def test_any_token(token, follower):
    if token[:1] not in b"-0123456789":
        token = b"1" + token
    agree(token, follower)


@given(st.floats(allow_nan=False, allow_infinity=False))
def test_repr_round_trips(number):
    document = "[" + " " * PAD + repr(number) + "," + " " * AFTER + "0]"
    assert korvel.loads(document)[0] == number


@settings(max_examples=examples(500))
@given(st.integers(0, 2**64 - 1), st.sampled_from(["{!r}", "{:.17e}", "{:.16e}", "{:.3e}", "{:.15f}"]))
def test_bit_patterns(bits, form):
    number = struct.unpack("<d", struct.pack("<Q", bits))[0]
    if not math.isfinite(number):
        return
    text = form.format(number)
    value = korvel.loads("[" + " " * PAD + text + "," + " " * AFTER + "0]")[0]
    expected = float(text)
    assert value == expected and math.copysign(1, value) == math.copysign(1, expected)


@given(st.integers(-(10**16), 10**16))
def test_integers(number):
    value = korvel.loads("[" + " " * PAD + str(number) + "," + " " * AFTER + "0]")[0]
    assert value == number and type(value) is int


def test_coordinate_pairs():
    # Pairs of 15 to 17 significant digits, the shape of geographic data.
    pairs = [[-65.613616999999977, 43.420273000000009], [-65.619720000000029, 43.418052999999986],
             [-65.625, 43.421379000000059], [-132.5, 0.1], [-0.0, 1e-7]]
    text = json.dumps({"coordinates": [pairs] * 20}, separators=(",", ":"))
    assert korvel.loads(text) == json.loads(text)


def test_at_the_block_reader_limits():
    # Tokens just inside and just outside the distances the block reader
    # needs from the input's start and end.
    for token in [b"-65.613616999999977", b"1.5e-300", b"12345678901234", b"-0.1234567890123456789", b"1e5x"]:
        for before in range(12, 19):
            for after in range(220, 262):
                document = b"[" + b" " * before + token + b"]" + b" " * after
                first = outcome(korvel.loadb, b"[" + token + b"]")
                assert outcome(korvel.loadb, document) == shifted(first, before), (token, before, after)
