"""Fragment construction and what an instance allows."""
import gc
import sys
import weakref

import pytest

import korvel
from korvel import Fragment


@pytest.mark.parametrize(
    "data",
    [b"1", b"null", b'"x"', b"[]", b"{}", b'\n [1, {"a": [true, null]}] \r\n\t', b"-0.0e-7", b"1e-400",
     b"7" * 10_000],
)
def test_valid_bytes_accepted(data):
    assert type(Fragment(data)) is Fragment


@pytest.mark.parametrize(
    "data, message, location",
    [
        (b"", "unexpected EOF", 0),
        (b"   ", "unexpected EOF", 3),
        (b"1 2", "expected EOF", 2),
        (b"[1,]", "expected a JSON value", 3),
        (b'{"a":1,}', "expected map item", 7),
        (b"1e400", "invalid number", 5),
        (b'"\\ud800"', "invalid string escape sequence", 7),
        (b"[1]\xef\xbb\xbf", "expected EOF", 3),
        (b"\xef\xbb\xbf[1]", "expected a JSON value", 0),
    ],
)
def test_invalid_bytes_refused(data, message, location):
    with pytest.raises(ValueError) as info:
        Fragment(data)
    assert type(info.value) is ValueError
    assert info.value.args == (message,)
    assert info.value.__notes__ == [f"at input location {location}"]


def test_invalid_utf8_reason():
    with pytest.raises(UnicodeDecodeError) as info:
        Fragment(b'"ab\xff"')
    assert info.value.reason == "invalid utf-8 sequence of 1 bytes from index 2"
    assert info.value.__notes__ == ["at input location 5"]
    with pytest.raises(UnicodeDecodeError) as info:
        Fragment(b'"ab\xe2"')
    assert info.value.reason == "incomplete utf-8 byte sequence from index 2"


def test_validate_false_accepts_anything():
    for data in (b"", b"not json", b"\xff\xfe", b"[1,"):
        assert type(Fragment(data, validate=False)) is Fragment


def test_numpy_bool_for_validate():
    numpy = pytest.importorskip("numpy")
    Fragment(b"[", validate=numpy.False_)
    with pytest.raises(ValueError):
        Fragment(b"[", validate=numpy.True_)


def test_depth_limit():
    Fragment(b"[]", depth_limit=1)
    Fragment(b"[[]]", depth_limit=2)
    for data, limit, location in [(b"[1]", 1, 1), (b"[[1]]", 2, 2)]:
        with pytest.raises(ValueError) as info:
            Fragment(data, depth_limit=limit)
        assert info.value.args == ("depth limit exceeded",)
        assert info.value.__notes__ == [f"at input location {location}"]
    Fragment(b"[[1]]", validate=False, depth_limit=1)


def test_holds_the_bytes_object_itself():
    class Data(bytes):
        pass

    for data in (Data(b"[1, 2]"), bytes(bytearray(b"[1, 2]"))):
        before = sys.getrefcount(data)
        fragment = Fragment(data)
        assert sys.getrefcount(data) == before + 1
        del fragment
        assert sys.getrefcount(data) == before


def test_keyword_values_held_while_converted():
    # validate's __bool__ (a numpy-like bool) empties every dict that holds
    # depth_limit, the keyword dict of the call among them: depth_limit must
    # stay alive until it has been read.
    calls = []

    class Limit:
        def __index__(self):
            calls.append("index")
            return 3

    def empty_holders(self):
        target = probe()
        for referrer in gc.get_referrers(target):
            if isinstance(referrer, dict) and referrer.get("depth_limit") is target:
                referrer.clear()
        del target
        calls.append("bool")
        return True

    numpy_like_bool = type("bool_", (), {"__module__": "numpy", "__bool__": empty_holders})
    limit = Limit()
    probe = weakref.ref(limit)
    keywords = {"validate": numpy_like_bool(), "depth_limit": limit}
    del limit
    assert type(Fragment(b"[[1]]", **keywords)) is Fragment
    assert calls == ["bool", "index"]
    assert probe() is None


def test_fragment_in_a_cycle_is_collected():
    finalized = []

    class Data(bytes):
        def __del__(self):
            finalized.append(True)

    data = Data(b"[1]")
    data.fragment = Fragment(data)
    del data
    gc.collect()
    assert finalized == [True]
    # A Fragment of exact bytes cannot be in a cycle: the collector never
    # looks at it.
    assert not gc.is_tracked(Fragment(b"[1]"))
    assert gc.is_tracked(Fragment(Data(b"[1]")))


def test_not_subclassable():
    with pytest.raises(TypeError):
        class Sub(Fragment):
            pass


def test_immutable_and_opaque():
    fragment = Fragment(b"1")
    with pytest.raises(AttributeError):
        fragment.bytes = b"2"
    with pytest.raises(AttributeError):
        fragment.anything = 1
    assert not hasattr(fragment, "__dict__")
    with pytest.raises(TypeError):
        weakref.ref(fragment)


def test_equality_and_hash_by_identity():
    first, second = Fragment(b"1"), Fragment(b"1")
    assert first != second
    assert first == first
    assert hash(first) != hash(second)
    assert len({first, second}) == 2


def test_repr_is_objects():
    fragment = Fragment(b"1")
    assert repr(fragment).startswith("<builtins.Fragment object at 0x")
