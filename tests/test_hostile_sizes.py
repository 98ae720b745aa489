"""Inputs at sizes an attacker would choose: deep nesting, huge containers,
huge strings and integers at the interpreter's digit limit. Each completes
without a crash, and memory stays proportional to the input."""
import sys
import tracemalloc

import pytest

import korvel
from conftest import scaled

# A million, or fewer under emulation (see conftest).
MILLION = scaled(1_000_000)


def unwrap(value, depth):
    for _ in range(depth - 1):
        assert type(value) is list and len(value) == 1
        value = value[0]
    return value


class TestDeepNesting:
    def test_arrays(self):
        data = b"[" * MILLION + b"]" * MILLION
        assert unwrap(korvel.loadb(data), MILLION) == []
        korvel.Fragment(data)

    def test_objects(self):
        data = b'{"":' * MILLION + b"0" + b"}" * MILLION
        value = korvel.loadb(data)
        for _ in range(MILLION):
            value = value[""]
        assert value == 0
        korvel.Fragment(data)

    @pytest.mark.parametrize("limit", [1, 1000, MILLION - 1])
    def test_with_depth_limit(self, limit):
        data = b"[" * MILLION + b"]" * MILLION
        for call in (korvel.loadb, korvel.Fragment):
            with pytest.raises(ValueError) as info:
                call(data, depth_limit=limit)
            assert info.value.__notes__ == [f"at input location {limit}"]
        assert unwrap(korvel.loadb(data, depth_limit=MILLION), MILLION) == []

    def test_unclosed(self):
        data = b"[" * MILLION
        for call in (korvel.loadb, korvel.Fragment):
            with pytest.raises(ValueError) as info:
                call(data)
            assert info.value.args == ("unexpected EOF",)

    def test_stack_memory_is_proportional(self):
        # The validator keeps one byte per open container.
        data = b"[" * MILLION + b"]" * MILLION
        tracemalloc.start()
        try:
            korvel.Fragment(data)
            _, peak = tracemalloc.get_traced_memory()
        finally:
            tracemalloc.stop()
        assert peak < 4 * MILLION


def test_million_member_object():
    data = b"{" + b",".join(b'"k%d":%d' % (i, i) for i in range(MILLION)) + b"}"
    value = korvel.loadb(data)
    assert len(value) == MILLION and value[f"k{MILLION - 1}"] == MILLION - 1
    korvel.Fragment(data)


def test_million_element_array():
    data = b"[" + b"1," * (MILLION - 1) + b"1]"
    assert korvel.loadb(data) == [1] * MILLION


def test_hundred_megabyte_strings():
    size = 100 * MILLION
    plain = b'"' + b"a" * size + b'"'
    value = korvel.loadb(plain)
    assert len(value) == size
    del value
    korvel.Fragment(plain)
    del plain
    escaped = b'"' + b"\\n" * (size // 2) + b'"'
    value = korvel.loadb(escaped)
    assert len(value) == size // 2 and value[:3] == "\n\n\n"
    del value
    korvel.Fragment(escaped)


def test_unterminated_huge_string():
    data = b'"' + b"x" * (100 * MILLION)
    with pytest.raises(ValueError) as info:
        korvel.loadb(data)
    assert info.value.__notes__ == [f"at input location {len(data)}"]


def test_integers_at_the_digit_limit():
    limit = sys.get_int_max_str_digits()
    if limit == 0:
        pytest.skip("no digit limit")
    at_limit = b"9" * limit
    assert korvel.loadb(at_limit) == int(at_limit)
    assert korvel.loadb(b"-" + at_limit) == -int(at_limit)
    with pytest.raises(ValueError):
        korvel.loadb(at_limit + b"9")
    # Validation never converts integers, whatever their length.
    korvel.Fragment(b"9" * (10 * MILLION))


class TestEncoding:
    def test_million_member_dict(self):
        value = {f"k{i}": i for i in range(MILLION)}
        data = korvel.dumpb(value)
        assert data.startswith(b'{"k0":0,"k1":1,') and data.endswith(b'"k%d":%d}' % (MILLION - 1, MILLION - 1))
        assert korvel.loadb(data) == value

    def test_deep_dicts_and_tuples(self):
        value = 0
        for i in range(MILLION):
            value = {"": value} if i % 2 else (value,)
        data = korvel.dumpb(value)
        assert len(data) == MILLION // 2 * len(b'{"":[]}') + 1

    def test_hundred_megabyte_strings(self):
        size = 100 * MILLION
        text = "a" * size
        assert korvel.dumpb(text) == b'"' + text.encode() + b'"'
        escaped = ("b" * 999 + "\n") * (size // 1000)
        data = korvel.dumpb(escaped)
        assert len(data) == size + 5 * (size // 1000) + 2
        assert korvel.dumps(escaped) == data.decode()

    def test_memory_is_output_sized(self):
        text = "é" * (20 * MILLION)
        tracemalloc.start()
        try:
            data = korvel.dumpb([text])
            _, peak = tracemalloc.get_traced_memory()
        finally:
            tracemalloc.stop()
        # The str keeps its UTF-8 form (one output's worth), the buffer grows
        # by doubling (at most two), and the result is one more copy.
        assert peak < 4.5 * len(data)

    def test_integers_at_the_digit_limit(self):
        limit = sys.get_int_max_str_digits()
        if limit == 0:
            pytest.skip("no digit limit")
        assert korvel.dumpb(10 ** (limit - 1)) == b"1" + b"0" * (limit - 1)
        assert korvel.dumpb({-(10 ** (limit - 1)): 0}) == b'{"-1' + b"0" * (limit - 1) + b'":0}'
        with pytest.raises(ValueError):
            korvel.dumpb([10**limit])
