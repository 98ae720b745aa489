"""What the decoder builds: types, exact integers, correctly rounded floats,
strings and escapes, dict order and duplicate keys, object_hook."""
import json
import math
import struct
import sys
from decimal import Decimal, getcontext
from fractions import Fraction

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import korvel
from conftest import examples

# Exact decimal expansions of doubles need many digits.
getcontext().prec = 1200


def both(document):
    """loads and loadb over str and bytes agree; returns the value."""
    text = document if isinstance(document, str) else document.decode()
    data = text.encode()
    results = [korvel.loads(text), korvel.loads(data), korvel.loadb(text), korvel.loadb(data)]
    for other in results[1:]:
        assert repr(other) == repr(results[0])
    return results[0]


@pytest.mark.parametrize(
    "document, expected",
    [
        ("null", None),
        (" null ", None),
        ("true", True),
        ("false", False),
        ("0", 0),
        ("-0", 0),
        ("[]", []),
        ("[ \n ]", []),
        ("{}", {}),
        ("{ }", {}),
        ('""', ""),
        ('"abc"', "abc"),
        ("[1, [2, [3]], {}]", [1, [2, [3]], {}]),
        ('{"a": [1, "x"]}', {"a": [1, "x"]}),
        ('\t{"a" : 1 ,\r\n"b":[ ]}\n', {"a": 1, "b": []}),
    ],
)
def test_values(document, expected):
    value = both(document)
    assert value == expected
    assert type(value) is type(expected)


def test_literals_are_singletons():
    assert both("[null, true, false]") == [None, True, False]
    value = korvel.loads("[true, false, null]")
    assert value[0] is True and value[1] is False and value[2] is None


def test_subclasses_of_str_and_bytes_are_accepted():
    class Text(str):
        pass

    class Data(bytes):
        pass

    assert korvel.loads(Text("[1]")) == [1]
    assert korvel.loadb(Data(b"[1]")) == [1]


@pytest.mark.parametrize("value", [bytearray(b"1"), memoryview(b"1"), None, 1, ["1"]])
def test_other_inputs_refused(value):
    with pytest.raises(TypeError) as info:
        korvel.loads(value)
    assert str(info.value) == "expected a str or bytes"
    assert not hasattr(info.value, "__notes__")


def test_lone_surrogate_str_input():
    with pytest.raises(UnicodeEncodeError) as info:
        korvel.loads('"\ud800"')
    assert not hasattr(info.value, "__notes__")


class TestIntegers:
    BOUNDARIES = [
        0, 1, 9, 10, 2**31 - 1, 2**31, 2**32, 2**53, 2**53 + 1,
        9999999999999999, 10**16, 99999999999999999,
        2**63 - 1, 2**63, 2**63 + 1, 2**64 - 1, 2**64, 2**64 + 1, 10**20, 10**30, 2**128,
    ]

    @pytest.mark.parametrize("number", BOUNDARIES + [-n for n in BOUNDARIES] + [-(2**63) - 1, -(2**63)])
    def test_exact(self, number):
        value = both(str(number))
        assert value == number and type(value) is int

    def test_long_tokens_with_leading_digits(self):
        # 16 bytes or fewer take the unchecked path; these straddle it.
        for text in ["1234567890123456", "-123456789012345", "-1234567890123456", "12345678901234567"]:
            assert both(text) == int(text)

    def test_digit_limit(self):
        limit = sys.get_int_max_str_digits()
        if limit == 0:
            pytest.skip("no digit limit in this interpreter")
        within = "7" * limit
        assert both(within) == int(within)
        beyond = "[" + "7" * (limit + 1) + "]"
        with pytest.raises(ValueError) as info:
            korvel.loads(beyond)
        assert "Exceeds the limit" in str(info.value)
        assert info.value.__notes__ == [f"at input location {limit + 2}"]
        korvel.Fragment(beyond.encode())  # validation never converts integers

    @given(st.integers(min_value=-(10**40), max_value=10**40))
    def test_property(self, number):
        assert korvel.loads(str(number)) == number


class TestFloats:
    @pytest.mark.parametrize(
        "document, expected",
        [
            ("1E5", 100000.0),
            ("1e5", 100000.0),
            ("1e-5", 1e-05),
            ("1.5e3", 1500.0),
            ("1.0", 1.0),
            ("0.1", 0.1),
            ("-0.0", -0.0),
            ("0e999999999", 0.0),
            ("1e-400", 0.0),
            ("-1e-400", -0.0),
            ("5e-324", 5e-324),
            ("2e-324", 0.0),
            ("3e-324", 5e-324),
            ("2.2250738585072011e-308", 2.2250738585072011e-308),
            ("1.7976931348623157e308", 1.7976931348623157e308),
            ("9007199254740993", 9007199254740993),
            ("9007199254740993.0", 9007199254740992.0),
            ("0." + "0" * 400 + "1e400", 0.1),
            ("1" * 400 + "e-400", 0.1111111111111111),
        ],
    )
    def test_values(self, document, expected):
        value = both(document)
        assert type(value) is type(expected)
        assert value == expected
        assert math.copysign(1, value) == math.copysign(1, expected)

    def test_hundreds_of_digits(self):
        text = "0." + "1234567890" * 50
        assert both(text) == float(text)
        halfway = "9007199254740993" + "0" * 300 + "1" + "e-300"
        assert both(halfway) == float(halfway)

    @given(st.floats(allow_nan=False, allow_infinity=False))
    def test_repr_round_trips(self, number):
        assert korvel.loads(repr(number)) == number

    @settings(max_examples=examples(500))
    @given(st.integers(0, 2**64 - 1))
    def test_bit_patterns(self, bits):
        number = struct.unpack("<d", struct.pack("<Q", bits))[0]
        if not math.isfinite(number):
            return
        for text in (repr(number), f"{number:.17e}", f"{number:.25e}", f"{number:.3e}"):
            assert korvel.loads(text) == float(text)

    @settings(max_examples=examples(300))
    @given(st.integers(0, 2**64 - 1), st.sampled_from([-1, 0, 1]), st.integers(0, 3))
    def test_near_halfway_between_doubles(self, bits, nudge, extra_digits):
        # The exact decimal of the point halfway between a double and the
        # next, or a hair beside it: the cases rounding gets wrong.
        number = abs(struct.unpack("<d", struct.pack("<Q", bits))[0])
        if not math.isfinite(number) or number == 0 or math.nextafter(number, math.inf) == math.inf:
            return
        halfway = (Fraction(number) + Fraction(math.nextafter(number, math.inf))) / 2
        text = format(Decimal(halfway.numerator) / Decimal(halfway.denominator), ".800e")
        mantissa, exponent = text.split("e")
        mantissa = mantissa.rstrip("0") or "0"
        if nudge:
            mantissa += "0" * extra_digits + ("1" if nudge > 0 else "")
            if nudge < 0:
                # Just below: subtract one unit in the last place.
                digits = mantissa.replace(".", "")
                lowered = str(int(digits) - 1).rjust(len(digits), "0")
                mantissa = lowered[0] + "." + lowered[1:]
        document = f"{mantissa}e{exponent}"
        assert korvel.loads(document) == float(document)

    @given(
        st.integers(0, 10**30),
        st.integers(0, 10**25),
        st.integers(-340, 320),
        st.booleans(),
    )
    def test_decimal_texts(self, integer, fraction, exponent, negative):
        text = f"{'-' if negative else ''}{integer}.{fraction}e{exponent}"
        expected = float(text)
        if math.isinf(expected):
            with pytest.raises(ValueError, match="invalid number"):
                korvel.loads(text)
        else:
            value = korvel.loads(text)
            assert value == expected and math.copysign(1, value) == math.copysign(1, expected)


class TestStrings:
    @pytest.mark.parametrize(
        "document, expected",
        [
            (r'"a\"b"', 'a"b'),
            (r'"\/"', "/"),
            (r'"\\"', "\\"),
            (r'"\b\f\n\r\t"', "\b\f\n\r\t"),
            (r'"\u00e9"', "é"),
            (r'"\u00E9"', "é"),
            (r'"\u0000"', "\x00"),
            (r'"\u001f\u007f\u0080"', "\x1f\x7f\x80"),
            (r'"\u20ac"', "€"),
            (r'"\uD83D\uDE00"', "\U0001f600"),
            (r'"\ud83d\ude00"', "\U0001f600"),
            (r'"\uDbFf\uDfFf"', "\U0010ffff"),
            (r'"\uffff"', "\uffff"),
            ('"é€😀"', "é€😀"),
            ('"\x7f"', "\x7f"),
            (r'"abcdefghijklmnop\nqrstuvwxyz"', "abcdefghijklmnop\nqrstuvwxyz"),
            (r'"\\\\\\\\\\\\\\\\"', "\\\\\\\\\\\\\\\\"),
        ],
    )
    def test_values(self, document, expected):
        assert both(document) == expected

    @given(st.text())
    def test_stdlib_encoded_text(self, text):
        assert korvel.loads(json.dumps(text)) == text
        assert korvel.loads(json.dumps(text, ensure_ascii=False)) == text
        korvel.Fragment(json.dumps(text, ensure_ascii=False).encode())

    def test_long_strings(self):
        text = "x" * 100_000 + "é" * 1000
        assert both(json.dumps(text, ensure_ascii=False)) == text
        escaped = "a\n" * 50_000
        assert korvel.loads(json.dumps(escaped)) == escaped


class TestObjects:
    def test_duplicate_keys_keep_first_position_and_last_value(self):
        value = both('{"a":1,"b":2,"a":3}')
        assert value == {"a": 3, "b": 2}
        assert list(value) == ["a", "b"]

    def test_document_order(self):
        keys = [f"k{i}" for i in range(100, 0, -1)]
        value = both("{" + ",".join(f'"{k}":{i}' for i, k in enumerate(keys)) + "}")
        assert list(value) == keys

    def test_keys_are_distinct_objects(self):
        value = korvel.loads('[{"key": 1}, {"key": 2}]')
        first, second = (next(iter(d)) for d in value)
        assert first == second and first is not second

    def test_results_are_fresh_and_mutable(self):
        first = korvel.loads('{"a": [1]}')
        second = korvel.loads('{"a": [1]}')
        assert first == second and first is not second and first["a"] is not second["a"]
        first["a"].append(2)
        assert second == {"a": [1]}


class TestObjectHook:
    def test_order_and_replacement(self):
        seen = []

        def hook(d):
            seen.append(dict(d))
            return None

        assert korvel.loads('[{}, {"x": {}}]', object_hook=hook) == [None, None]
        assert seen == [{}, {}, {"x": None}]

    def test_innermost_first(self):
        seen = []

        def hook(d):
            seen.append(dict(d))
            return len(d)

        assert korvel.loads('{"a":{"b":1,"c":2}}', object_hook=hook) == 1
        assert seen == [{"b": 1, "c": 2}, {"a": 2}]

    def test_identity_hook(self):
        document = '{"a": [{"b": {}}, 1], "c": {"d": null}}'
        assert korvel.loads(document, object_hook=lambda d: d) == korvel.loads(document)

    def test_receives_a_dict_and_any_result_is_kept(self):
        marker = object()
        types = []

        def hook(d):
            types.append(type(d))
            return marker

        assert korvel.loads('{"a": 1}', object_hook=hook) is marker
        assert korvel.loads("{}", object_hook=lambda d: 5) == 5
        assert types == [dict]

    def test_not_called_without_objects(self):
        calls = []

        def hook(d):
            calls.append(d)
            return d

        for document in ['"x"', "[]", "[1, 2]", "1.5", "null"]:
            korvel.loads(document, object_hook=hook)
        assert calls == []
        korvel.loads("{}", object_hook=hook)
        assert calls == [{}]

    def test_exception_gets_the_note(self):
        error = KeyError("k")
        calls = []

        def hook(d):
            calls.append(d)
            raise error

        with pytest.raises(KeyError) as info:
            korvel.loads('{"a":{}}', object_hook=hook)
        assert info.value is error
        assert info.value.args == ("k",)
        assert info.value.__notes__ == ["at input location 7"]
        assert calls == [{}]

    def test_note_appended_after_existing_notes(self):
        def hook(d):
            error = ValueError("bad object")
            error.add_note("first")
            raise error

        with pytest.raises(ValueError) as info:
            korvel.loads('  [1, {"a": 1} ]', object_hook=hook)
        assert info.value.__notes__ == ["first", "at input location 14"]

    def test_failing_add_note_drops_the_note(self):
        class Stubborn(Exception):
            def add_note(self, note):
                raise RuntimeError("no notes")

        error = Stubborn("x")

        def hook(d):
            raise error

        with pytest.raises(Stubborn) as info:
            korvel.loads("{}", object_hook=hook)
        assert info.value is error
        assert not hasattr(info.value, "__notes__")

    def test_failure_on_second_call_releases_first_result(self):
        import gc
        import weakref

        class Result:
            pass

        made = []

        def hook(d):
            if made:
                raise ZeroDivisionError
            made.append(weakref.ref(result := Result()))
            return result

        with pytest.raises(ZeroDivisionError):
            korvel.loads('[{"a": 1}, {"b": 2}, 3]', object_hook=hook)
        gc.collect()
        assert made[0]() is None

    def test_reentrant_hook(self):
        def hook(d):
            if "inner" in d:
                return korvel.loads(d["inner"], object_hook=hook)
            if "fragment" in d:
                return korvel.Fragment(d["fragment"].encode())
            return d

        document = json.dumps({"inner": json.dumps({"inner": '{"x": [1, {"y": 2}]}'})})
        assert korvel.loads(document, object_hook=hook) == {"x": [1, {"y": 2}]}
        assert type(korvel.loads('{"fragment": "[1]"}', object_hook=hook)) is korvel.Fragment

    def test_hook_may_keep_the_dicts(self):
        kept = []

        def hook(d):
            kept.append(d)
            return d

        value = korvel.loads('{"a": {"b": {}}}', object_hook=hook)
        assert kept[2] is value and kept[1] is value["a"] and kept[0] is value["a"]["b"]


def test_deep_nesting_without_recursion():
    depth = 100_000
    value = korvel.loads("[" * depth + "]" * depth)
    for _ in range(depth - 1):
        value = value[0]
    assert value == []
    objects = '{"a":' * depth + "1" + "}" * depth
    assert korvel.loads(objects)["a"]["a"]["a"] is not None
    korvel.Fragment(objects.encode())


class TestStrObjects:
    """The str objects are those the interpreter's own UTF-8 decoder makes:
    the same storage width, and its shared empty and one-character strings
    where it uses them."""

    @given(st.text())
    def test_same_as_the_interpreters_decoder(self, text):
        encoded = json.dumps(text, ensure_ascii=False).encode()
        value = korvel.loadb(encoded)
        reference = text.encode().decode()
        assert value == reference
        assert sys.getsizeof(value) == sys.getsizeof(reference)
        assert value.isascii() == reference.isascii()

    @pytest.mark.parametrize("text", ["", "a", "\x00", "é", "\xff", "\x7f"])
    def test_shared_strings_stay_shared(self, text):
        first, second = korvel.loads(json.dumps([text, text], ensure_ascii=False))
        assert first is second is text.encode().decode()

    @pytest.mark.parametrize("text", ["ab", "€", "😀", "é€", "\u0100"])
    def test_other_strings_are_fresh(self, text):
        first, second = korvel.loads(json.dumps([text, text], ensure_ascii=False))
        assert first == second == text and first is not second

    # Runs of characters of each UTF-8 length, so that the word-at-a-time
    # paths (four two-byte or two three-byte characters) meet every other
    # kind and the end of the content at every offset.
    @given(
        st.text(
            alphabet=st.sampled_from(
                ["a", "\x80", "\xe9", "\u0436", "\u07ff", "\u0800", "\u20ac", "\ud7ff", "\ue000", "\uffff", "\U0001f600"]
            )
        )
    )
    def test_mixed_runs(self, text):
        value = korvel.loadb(json.dumps(text, ensure_ascii=False).encode())
        assert value == text
        assert sys.getsizeof(value) == sys.getsizeof(text.encode().decode())

    @pytest.mark.parametrize(
        "bad",
        [b"\xe0\x80\x80", b"\xe0\x9f\xbf", b"\xed\xa0\x80", b"\xed\xbf\xbf", b"\xe2\x82", b"\xe2\x28\xac", b"\xc3",
         b"\xc0\x80", b"\xc1\xbf", b"\xd0\x28", b"\xd0\xc0"],
    )
    @pytest.mark.parametrize("filler", ["\u8a9e", "\u0436"])
    def test_ill_formed_among_wide_characters(self, bad, filler):
        # Wherever the bad sequence stands among well-formed ones, the
        # result is the interpreter's own decoding error.
        for before in range(6):
            for after in range(6):
                content = filler.encode() * before + bad + filler.encode() * after
                with pytest.raises(UnicodeDecodeError) as info:
                    korvel.loadb(b'"' + content + b'"')
                with pytest.raises(UnicodeDecodeError) as expected:
                    content.decode()
                assert str(info.value) == str(expected.value)

    @pytest.mark.parametrize("width", [1, 2, 4])
    def test_every_storage_width(self, width):
        char = {1: "\xe9", 2: "\u20ac", 4: "\U0001f600"}[width]
        for length in range(0, 70):
            text = "a" * length + char + "b" * (length % 5)
            assert korvel.loads(json.dumps(text, ensure_ascii=False)) == text
