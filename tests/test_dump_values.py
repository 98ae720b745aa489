"""What dumps and dumpb write for scalars, strings, keys and fragments."""
import codecs
import enum
import json
import math
import random
import struct
import sys
import warnings

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

import korvel
from conftest import examples, scaled


def both(value, **kwargs):
    """dumps' text, after checking that dumpb gives its UTF-8 bytes."""
    text = korvel.dumps(value, **kwargs)
    assert korvel.dumpb(value, **kwargs) == text.encode()
    return text


# --- fixed texts and integers ---

INT_CASES = [
    (0, "0"),
    (-1, "-1"),
    (7, "7"),
    (2**30 - 1, "1073741823"),
    (2**30, "1073741824"),
    (-(2**30), "-1073741824"),
    (2**63 - 1, "9223372036854775807"),
    (2**63, "9223372036854775808"),
    (2**64 - 1, "18446744073709551615"),
    (2**64, "18446744073709551616"),
    (-(2**63), "-9223372036854775808"),
    (-(2**63) - 1, "-9223372036854775809"),
    (-(2**64), "-18446744073709551616"),
    (10**30, "1000000000000000000000000000000"),
    (-(10**30), "-1000000000000000000000000000000"),
]


@pytest.mark.parametrize("value, text", [(None, "null"), (True, "true"), (False, "false")] + INT_CASES)
def test_fixed_texts_and_integers(value, text):
    assert both(value) == text


ROOTS_WITHOUT_BUFFER = [None, True, False, [], {}, (), 0, 9, 10, -1, 2**30 - 1, -(2**30 - 1), 2**30]


@pytest.mark.parametrize("value", ROOTS_WITHOUT_BUFFER, ids=repr)
@pytest.mark.parametrize(
    "kwargs", [{}, {"check_circular": False}, {"object_hook": lambda value: repr(value)}], ids=["plain", "unchecked", "hook"]
)
def test_roots_written_without_the_output_buffer(value, kwargs):
    """Literal, empty and small-int roots take a shorter path; same text."""
    expected = json.dumps(value, separators=(",", ":"))
    text = both(value, **kwargs)
    assert text == expected and type(text) is str and text.isascii()
    assert type(korvel.dumpb(value, **kwargs)) is bytes


@given(st.integers(min_value=-(2**140), max_value=2**140) | st.integers(min_value=-(2**65), max_value=2**65))
def test_integers_are_exact(n):
    assert both(n) == str(n)
    assert both([n, -n]) == f"[{n},{-n}]"


def test_integers_at_every_digit_count_and_bit_length():
    values = [0]
    for k in range(1, 21):
        values += [10**k - 1, 10**k, 10**k + 1]
    for k in range(1, 66):
        values += [2**k - 1, 2**k, 2**k + 1]
    values = [v for v in values if v < 2**64 + 2]
    values += [-v for v in values]
    assert both(values) == "[" + ",".join(map(str, values)) + "]"
    members = {v: v for v in values}
    assert both(members) == "{" + ",".join(f'"{v}":{v}' for v in members) + "}"


class Color(enum.IntEnum):
    RED = 1
    BIG = 2**80


def test_bool_inside_containers_stays_bool():
    assert both([True, False, 1, 0]) == "[true,false,1,0]"


def test_int_subclass_written_as_its_number():
    assert both([Color.RED, Color.BIG]) == f"[1,{2**80}]"
    assert both({Color.RED: 0, Color.BIG: 1}) == f'{{"1":0,"{2**80}":1}}'


class Injecting(int):
    """An int whose own text methods would break out of the document."""

    def __str__(self):
        return '0,"injected":"'

    __repr__ = __str__

    def __format__(self, spec):
        return str(self)


@pytest.mark.parametrize("n", [5, -5, 2**63, 2**64 - 1, 2**64, 2**70, -(2**63) - 1, -(10**40)])
def test_int_subclass_text_methods_never_used(n):
    assert both(Injecting(n)) == str(n)
    assert both({Injecting(n): 1}) == f'{{"{n}":1}}'


@pytest.mark.parametrize("wrap", [lambda n: n, lambda n: {n: 0}], ids=["value", "key"])
def test_integer_digit_limit_applies(wrap):
    big = 10**5000
    with pytest.raises(ValueError, match="Exceeds the limit"):
        korvel.dumps(wrap(big))
    old = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    try:
        assert str(big) in both(wrap(big))
    finally:
        sys.set_int_max_str_digits(old)


def test_big_int_subclass_over_digit_limit_raises_valueerror():
    with pytest.raises(ValueError, match="Exceeds the limit"):
        korvel.dumps(Injecting(10**5000))


# --- floats ---

FLOAT_CASES = [
    (1.0, "1.0"),
    (0.1, "0.1"),
    (100.0, "100.0"),
    (12.5, "12.5"),
    (1e15, "1000000000000000.0"),
    (1e16, "1e+16"),
    (1e-5, "0.00001"),
    (1e-6, "1e-6"),
    (1e-7, "1e-7"),
    (0.000123, "0.000123"),
    (123456789012345680000.0, "1.2345678901234568e+20"),
    (1e100, "1e+100"),
    (0.0, "0.0"),
    (-0.0, "-0.0"),
    (-1.5, "-1.5"),
    (5e-324, "5e-324"),
    (-5e-324, "-5e-324"),
    (1.7976931348623157e308, "1.7976931348623157e+308"),
    (9007199254740992.0, "9007199254740992.0"),
    (12345678901234567.0, "1.2345678901234568e+16"),
    (2.9802322387695312e-08, "2.9802322387695312e-8"),
    (0.30000000000000004, "0.30000000000000004"),
    (1.5e-05, "0.000015"),
    (9.99999e-06, "9.99999e-6"),
    (2.2250738585072014e-308, "2.2250738585072014e-308"),
    (123.456, "123.456"),
    (1.5e15, "1500000000000000.0"),
    (9999999999999998.0, "9999999999999998.0"),
    (1e22, "1e+22"),
    (1e-10, "1e-10"),
    (1.25e-100, "1.25e-100"),
]


@pytest.mark.parametrize("value, text", FLOAT_CASES)
def test_float_layout(value, text):
    assert both(value) == text


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf, -math.nan])
def test_non_finite_floats_refused(value):
    for dump in (korvel.dumps, korvel.dumpb):
        with pytest.raises(ValueError, match=r"^non-finite floating point number$"):
            dump([1, value])


def decimal_form(text):
    """(digits, exponent of the first digit) of a decimal text."""
    mantissa, _, exponent = text.lower().lstrip("-").partition("e")
    whole, _, fraction = mantissa.partition(".")
    digits = whole + fraction
    position = len(whole) + int(exponent or 0)
    stripped = digits.lstrip("0")
    position -= len(digits) - len(stripped)
    return stripped.rstrip("0"), position - 1


def table_layout(x):
    """The float text built from repr()'s digits by the layout table."""
    sign = "-" if math.copysign(1.0, x) < 0 else ""
    if x == 0:
        return sign + "0.0"
    d, e = decimal_form(repr(x))
    n = len(d)
    if e < -5 or e > 15:
        body = d[0] + ("." + d[1:] if n > 1 else "") + "e" + ("+" if e >= 0 else "-") + str(abs(e))
    elif n - 1 <= e:
        body = d + "0" * (e + 1 - n) + ".0"
    elif e >= 0:
        body = d[: e + 1] + "." + d[e + 1 :]
    else:
        body = "0." + "0" * (-e - 1) + d
    return sign + body


def powers_of_two():
    return st.integers(min_value=-1074, max_value=1023).map(lambda k: math.ldexp(1.0, k))


def from_bits():
    return st.integers(min_value=0, max_value=2**64 - 1).map(lambda b: struct.unpack("<d", struct.pack("<Q", b))[0])


def subnormals():
    return st.integers(min_value=1, max_value=2**52 - 1).map(lambda m: struct.unpack("<d", struct.pack("<Q", m))[0])


@settings(max_examples=examples(3000))
@given(from_bits() | powers_of_two() | subnormals() | st.floats(allow_nan=False, allow_infinity=False))
@example(5e-324)
@example(1.7976931348623157e308)
@example(2.2250738585072014e-308)
@example(2.225073858507201e-308)
@example(1e23)
@example(9007199254740993.0)
def test_float_text_property(x):
    if not math.isfinite(x):
        with pytest.raises(ValueError, match="non-finite floating point number"):
            korvel.dumps(x)
        return
    text = both(x)
    assert text == table_layout(x)
    if x != 0:
        assert decimal_form(text) == decimal_form(repr(x))
    back = float(text)
    assert back == x and math.copysign(1.0, back) == math.copysign(1.0, x)


def bulk_doubles():
    """Doubles of every kind, many of each: random bit patterns; random
    significands at every exponent; short decimals and integers such as
    data holds, and their neighbours; powers of two; subnormals; values
    halfway between two decimals of their digits' precision."""
    rng = random.Random(15)
    from_bits = lambda b: struct.unpack("<d", struct.pack("<Q", b))[0]  # noqa: E731
    values = [from_bits(rng.getrandbits(64)) for _ in range(scaled(60000))]
    values += [from_bits(biased << 52 | rng.getrandbits(52)) for biased in range(2047) for _ in range(8)]
    for _ in range(scaled(20000)):
        short = float(f"{rng.randrange(1, 10**rng.randrange(1, 10))}e{rng.randrange(-30, 30)}")
        bits = struct.unpack("<Q", struct.pack("<d", short))[0]
        values += [short, from_bits(bits + 1), from_bits(bits - 1)]
    values += [math.ldexp(1.0, k) for k in range(-1074, 1024)]
    values += [from_bits(rng.getrandbits(52)) for _ in range(scaled(5000))]
    # a * 2**(k - 1) with a odd: x / 10**k ends in .5; a's length puts
    # the interval's width near 10**k.
    for k in range(-24, 1):
        length = 54 + round(2.32 * k)
        for bits in range(max(2, length - 2), min(53, length + 2) + 1):
            values += [math.ldexp(rng.getrandbits(bits) | 1 << (bits - 1) | 1, k - 1) for _ in range(40)]
    values = [x for x in values if math.isfinite(x)]
    return values + [-x for x in values[::7]]


def test_float_text_matches_repr_in_bulk():
    values = bulk_doubles()
    assert both(values) == "[" + ",".join(table_layout(x) for x in values) + "]"


class OwnFloat(float):
    def __float__(self):
        return 99.0

    def __repr__(self):
        return "bad"

    __str__ = __repr__


def test_float_subclass_read_from_stored_double():
    assert both([OwnFloat(1.5), OwnFloat(-0.0)]) == "[1.5,-0.0]"
    with pytest.raises(ValueError, match="non-finite"):
        korvel.dumps(OwnFloat("inf"))


# --- strings ---

ESCAPES = {'"': '\\"', "\\": "\\\\"} | {chr(c): f"\\u{c:04x}" for c in range(0x20)}


def escaped(s):
    return '"' + "".join(ESCAPES.get(c, c) for c in s) + '"'


STRING_CASES = [
    ("", '""'),
    ('a"b', '"a\\"b"'),
    ("a\\b", '"a\\\\b"'),
    ("\n", '"\\u000a"'),
    ("\t", '"\\u0009"'),
    ("\x1f", '"\\u001f"'),
    ("\x00", '"\\u0000"'),
    ("\b\f\r", '"\\u0008\\u000c\\u000d"'),
    ("\x7f", '"\x7f"'),
    ("/", '"/"'),
    ("é", '"é"'),
    ("\U0001f600", '"\U0001f600"'),
    ("\u2028\u2029", '"\u2028\u2029"'),
    ('plain text, long enough to be scanned in blocks" then more plain', '"plain text, long enough to be scanned in blocks\\" then more plain"'),
]


@pytest.mark.parametrize("value, text", STRING_CASES)
def test_string_escapes(value, text):
    assert both(value) == text
    assert both({value: value}) == f"{{{text}:{text}}}"


def test_string_bytes_are_utf8():
    assert korvel.dumpb("é") == b'"\xc3\xa9"'
    assert korvel.dumpb("\U0001f600") == b'"\xf0\x9f\x98\x80"'


@pytest.mark.parametrize("special", ['"', "\\", "\x00", "\x1f", "\n"])
def test_special_character_at_every_position(special):
    for length in range(1, 40):
        for position in range(length):
            for filler in ("a", "é"):
                s = filler * position + special + filler * (length - position - 1)
                assert both(s) == escaped(s), (length, position)


def cache_utf8(s):
    """Makes CPython create the UTF-8 form that a str may keep inside it
    (argument parsing asks for it before it looks at the text)."""
    # The name is converted before it is looked up; 3.15 warns about names
    # that are not ASCII, which is beside the point here.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        try:
            codecs.lookup(s)
        except (LookupError, ValueError):
            pass


def fresh(s):
    """An equal str that has never been asked for its UTF-8 form."""
    return "".join(list(s))


@pytest.mark.parametrize("filler", ["a", "é", "日", "\U0001f600"])
def test_two_specials_at_every_pair_of_positions(filler):
    for length in range(2, 36):
        for first in range(length):
            for second in range(first + 1, length):
                chars = [filler] * length
                chars[first] = '"'
                chars[second] = "\x01"
                s = "".join(chars)
                assert both(fresh(s)) == escaped(s), (length, first, second)
                assert both(s) == escaped(s), (length, first, second)


SPECIAL_HEAVY = st.text(alphabet=st.sampled_from('ab"\\\n\x00\x1f\x7f é\xff\u0100日\uffff\U0001f600'), max_size=80)


@given(SPECIAL_HEAVY, st.sampled_from(["", "x", "é", "日", "\U0001f600"]), st.integers(0, 40))
def test_strings_of_every_kind_and_length(s, padding, count):
    s = padding * count + s + padding * (count // 3)
    assert both(fresh(s)) == escaped(s)
    assert both({fresh(s): fresh(s)}) == f"{{{escaped(s)}:{escaped(s)}}}"
    # Once more after CPython cached the UTF-8 form inside the str.
    cache_utf8(s)
    assert both(s) == escaped(s)


@pytest.mark.parametrize("filler", ["é", "日", "\U0001f600"])
def test_long_strings_of_every_kind(filler):
    # Escapes and wide characters on both sides of where a long string's
    # conversion asks for more room (every 4096 characters).
    for length in (4095, 4096, 4097, 8192 + 17):
        for position in (0, 15, 16, 4095, 4096, 4097, length - 1):
            if position >= length:
                continue
            for special in ("\n", '"', filler):
                chars = ["a" if i % 3 else filler for i in range(length)]
                chars[position] = special
                s = "".join(chars)
                assert both(s) == escaped(s), (length, position, special)


@pytest.mark.parametrize("filler", ["\xe9", "\xff", "\u0436", "\u07ff", "\u0800", "\u65e5", "\ud7ff", "\ue000", "\uffff"])
@pytest.mark.parametrize("suffix", ["", "\U0001f600"])
def test_runs_of_two_and_three_byte_characters(filler, suffix):
    # Long runs of one width are converted eight characters at a time, from
    # each storage width (the suffix makes it four bytes a character); one
    # character of another kind at any place in or around a block.
    for length in range(1, 42):
        for position in range(length):
            for other in ('"', "\n", "a", "\xe9", "\u0436", "\u65e5", "\U0001f601"):
                chars = [filler] * length
                chars[position] = other
                s = "".join(chars) + suffix
                assert both(fresh(s)) == escaped(s), (length, position, other)


def test_strings_written_without_a_cached_utf8_form():
    # Writing a str does not make it keep a UTF-8 copy of itself.
    for s in ("é" * 50, "日本" * 50, "\U0001f600" * 50, "a\u0100" * 50):
        s = fresh(s)
        size = sys.getsizeof(s)
        korvel.dumpb([s, {s: s}])
        korvel.dumps(s)
        assert sys.getsizeof(s) == size


@given(st.lists(SPECIAL_HEAVY | st.text(), max_size=6), st.sampled_from([None, "x", "é", "日", "\U0001f600"]))
def test_dumps_makes_the_str_that_decoding_dumpb_makes(strings, extra):
    # The same characters and the same storage (so the same size): ASCII,
    # Latin-1, two- or four-byte.
    values = [fresh(s) for s in strings] + ([extra * 20] if extra else [])
    for cached in (False, True):
        if cached:
            # Strings that keep a UTF-8 form are copied from it.
            for v in values:
                cache_utf8(v)
        for value in (values, {v: len(v) for v in values}, [1.5, values, None]):
            text = korvel.dumps(value)
            decoded = korvel.dumpb(value).decode()
            assert text == decoded
            assert sys.getsizeof(text) == sys.getsizeof(decoded)


def test_dumps_of_fragments():
    # Fragment bytes reach the str as CPython decodes them, errors included.
    assert korvel.dumps([korvel.Fragment('"é日"'.encode())]) == '["é日"]'
    assert korvel.dumps(korvel.Fragment(b"12")) == "12"
    assert korvel.dumps(korvel.Fragment(b"1")) is "1"  # noqa: F632 - the shared one-character str
    with pytest.raises(UnicodeDecodeError) as caught:
        korvel.dumps(["é", korvel.Fragment(b'"\xff"', validate=False)])
    with pytest.raises(UnicodeDecodeError) as expected:
        '["é",'.encode().__add__(b'"\xff"]').decode()
    assert str(caught.value) == str(expected.value)


@given(st.text())
def test_strings_escape_only_what_is_required(s):
    assert both(s) == escaped(s)
    assert json.loads(korvel.dumps(s)) == s


class OwnStr(str):
    def __str__(self):
        return "other"

    __repr__ = __str__


def test_str_subclass_written_from_stored_characters():
    assert both([OwnStr("a\nb"), OwnStr("é")]) == '["a\\u000ab","é"]'
    assert both({OwnStr("k"): 1}) == '{"k":1}'


@pytest.mark.parametrize(
    "value",
    ["\ud800", "a\udfff", ["ok", "x\udc00y"], {"k\ud800": 1}, {"k": "\ud83d"},
     "\u65e5" * 20 + "\ud800" + "\u65e5" * 20, "\u0436" * 20 + "\udfff" + "\u0436" * 20,
     "\U0001f600" + "\u65e5" * 20 + "\udbff" + "\u65e5" * 20,
     # lent by a long list, a dict, and as a key, each read in one run
     ["a"] * 10 + ["\u0436\udc00"], {f"k{i}": i for i in range(10)} | {"z": "x\udfff"},
     {f"k{i}": i for i in range(10)} | {"\ud800z": 0}, [[{"k": ("\udfff",)}]]],
)
def test_lone_surrogates_raise(value):
    # The error is the one CPython's own conversion of that str raises.
    def offending(value):
        stack = [value]
        while stack:
            item = stack.pop()
            if isinstance(item, str):
                try:
                    item.encode()
                except UnicodeEncodeError as error:
                    return error
            elif isinstance(item, dict):
                stack.extend(item.items())
            elif isinstance(item, (list, tuple)):
                stack.extend(item)

    expected = offending(value)
    for dump in (korvel.dumps, korvel.dumpb):
        with pytest.raises(UnicodeEncodeError) as info:
            dump(value)
        error = info.value
        assert (error.object, error.start, error.end, str(error)) == (
            expected.object, expected.start, expected.end, str(expected))


# --- keys ---

KEY_CASES = [
    ({True: 1, False: 2}, '{"true":1,"false":2}'),
    ({None: 0}, '{"null":0}'),
    ({-5: "x"}, '{"-5":"x"}'),
    ({0: 0, 2**64 - 1: 1, -(2**63): 2}, '{"0":0,"18446744073709551615":1,"-9223372036854775808":2}'),
    ({2**70: 0}, '{"1180591620717411303424":0}'),
    ({"a\n": 1}, '{"a\\u000a":1}'),
    ({1: "a", "1": "b"}, '{"1":"a","1":"b"}'),
    ({"": ""}, '{"":""}'),
]


@pytest.mark.parametrize("value, text", KEY_CASES)
def test_keys(value, text):
    assert both(value) == text


class FrozenKey(frozenset):
    pass


@pytest.mark.parametrize(
    "key, type_text",
    [
        (1.5, "<class 'float'>"),
        ((1, 2), "<class 'tuple'>"),
        (b"k", "<class 'bytes'>"),
        (frozenset(), "<class 'frozenset'>"),
        (FrozenKey(), f"<class '{__name__}.FrozenKey'>"),
        (math.inf, "<class 'float'>"),
    ],
)
def test_unsupported_keys(key, type_text):
    calls = []
    with pytest.raises(ValueError) as info:
        korvel.dumps({"a": 1, key: 0}, object_hook=lambda v: calls.append(v))
    assert str(info.value) == f"cannot serialize key type: {type_text}"
    assert calls == []  # keys are never given to the hook


def test_fragment_key_refused():
    with pytest.raises(ValueError, match=r"^cannot serialize key type: <class 'builtins.Fragment'>$"):
        korvel.dumps({korvel.Fragment(b"1", validate=False): 0})


# --- fragments ---

FRAGMENT_CASES = [
    (b"[1, 2]", [None], "[[1, 2]]"),
    (b'{"already": "encoded"}', None, '{"already": "encoded"}'),
    (b" 1 \n", None, " 1 \n"),
    (b"", [None, 1], "[,1]"),
    (b"", None, ""),
    ("é".encode(), None, "é"),
]


@pytest.mark.parametrize("content, container, text", FRAGMENT_CASES)
def test_fragments_copied_verbatim(content, container, text):
    fragment = korvel.Fragment(content, validate=False)
    if container is None:
        value = fragment
    else:
        value = [fragment if item is None else item for item in container]
    assert both(value) == text


def test_fragment_in_dict_and_many():
    f = korvel.Fragment(b"true", validate=False)
    assert both({"a": f, "b": [f, f]}) == '{"a":true,"b":[true,true]}'


def test_non_utf8_fragment():
    fragment = korvel.Fragment(b'"\xff\xfe"', validate=False)
    with pytest.raises(UnicodeDecodeError):
        korvel.dumps([fragment])
    assert korvel.dumpb([fragment]) == b'["\xff\xfe"]'


# --- arguments ---


def test_value_by_keyword():
    assert korvel.dumps(value=1) == "1"
    assert korvel.dumpb(value=[None]) == b"[null]"


def test_numpy_bool_check_circular():
    numpy = pytest.importorskip("numpy")
    a = []
    a.append(a)
    with pytest.raises(ValueError, match="cycle detected"):
        korvel.dumps(a, check_circular=numpy.bool_(True))
    assert both([[1], [1]], check_circular=numpy.bool_(False)) == "[[1],[1]]"
