"""Allocation failures: the n-th allocation of a call fails, for every n.
Each call either succeeds with the right result or raises; it never
crashes, never leaks, and the module keeps working afterwards."""
import gc
import sys

import pytest

import korvel

_testcapi = pytest.importorskip("_testcapi")

DOCUMENT = (
    b'{"a": [1, -2, 2.5, "x\\n\\u00e9\\ud83d\\ude00", {"b": null, "c": [true, false, []]}],'
    b' "d": "' + b"y" * 60 + b'", "e": 123456789012345678901234567890, "f": {}}'
)


def sweep(call, check, limit=400):
    """Fails allocation n for n = 0, 1, ... (0: the call's first, which is
    the only one of many small calls) until the call has succeeded 20
    times in a row (it no longer reaches the failing allocation)."""
    outcomes = {}
    successes = 0
    for n in range(limit):
        _testcapi.set_nomemory(n, n + 1)
        try:
            result = call()
            error = None
        except MemoryError as caught:
            result, error = None, caught
        except Exception as caught:  # the exception the interpreter set
            result, error = None, caught
        finally:
            _testcapi.remove_mem_hooks()
        if error is None:
            check(result)
            successes += 1
            if successes == 20:
                break
        else:
            successes = 0
            outcomes[type(error).__name__] = outcomes.get(type(error).__name__, 0) + 1
        del result, error
    assert outcomes, "no allocation failure reached the call"
    return outcomes


def assert_clean(run):
    """Runs a sweep twice; the second must leave no references or blocks
    behind (the first may fill caches)."""
    # A failure while a type's name is written into a message is reported
    # as unraisable; a hook that keeps those reports would look like a leak.
    previous, sys.unraisablehook = sys.unraisablehook, lambda report: None
    try:
        _assert_clean(run)
    finally:
        sys.unraisablehook = previous


def _assert_clean(run):
    run()
    gc.collect()
    refs = sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else 0
    blocks = sys.getallocatedblocks()
    run()
    gc.collect()
    if hasattr(sys, "gettotalrefcount"):
        assert sys.gettotalrefcount() - refs < 30
    assert sys.getallocatedblocks() - blocks < 30


def test_loads():
    expected = korvel.loadb(DOCUMENT)

    def run():
        sweep(lambda: korvel.loadb(DOCUMENT), lambda r: r == expected or pytest.fail("wrong result"))
        sweep(lambda: korvel.loads(DOCUMENT.decode()), lambda r: r == expected or pytest.fail("wrong result"))

    assert_clean(run)
    assert korvel.loadb(DOCUMENT) == expected


def test_loads_with_object_hook():
    def hook(d):
        return list(d.items())

    expected = korvel.loadb(DOCUMENT, object_hook=hook)
    assert_clean(lambda: sweep(lambda: korvel.loadb(DOCUMENT, object_hook=hook),
                               lambda r: r == expected or pytest.fail("wrong result")))


def test_failing_loads():
    broken = DOCUMENT[:-3] + b"]"

    def call():
        try:
            korvel.loadb(broken)
        except ValueError as error:
            if error.args != ("expected map item",):
                raise
            return "refused"
        return "accepted"

    assert_clean(lambda: sweep(call, lambda r: r == "refused" or pytest.fail("wrong verdict")))


def test_fragment_validation():
    escaped = b'["' + b"\\u00e9" * 40 + b'", ' + DOCUMENT + b"]"

    def call():
        return type(korvel.Fragment(escaped, depth_limit=10))

    assert_clean(lambda: sweep(call, lambda r: r is korvel.Fragment or pytest.fail("wrong result")))


def test_deep_document():
    data = b"[" * 300 + b'{"k": "v"}' + b"]" * 300
    assert_clean(lambda: sweep(lambda: korvel.loadb(data), lambda r: None, limit=1000))


class Opaque:
    pass


VALUE = {
    "list": [1, -(2**63), 2**64, 10**40, 2.5, 1e-7, "é\n\"", None, True, (1, 2), [], {}],
    "nested": [[{"k": [1, [2, [3, {"deep": "x" * 100}]]]}]] * 3,
    "fragment": korvel.Fragment(b'{"pre": "encoded"}'),
    "keys": {1: "a", None: "b", True: "c", "d": "e", 2**70: "f"},
}


def test_dumps_and_dumpb():
    expected = korvel.dumpb(VALUE)

    def run():
        sweep(lambda: korvel.dumpb(VALUE), lambda r: r == expected or pytest.fail("wrong result"))
        sweep(lambda: korvel.dumps(VALUE), lambda r: r == expected.decode() or pytest.fail("wrong result"))

    assert_clean(run)
    assert korvel.dumpb(VALUE) == expected


@pytest.mark.parametrize("value", [None, True, False, -7, 2**40, 2**70, 1.5, "ab", [], {}, (), [1], {"a": 1}])
def test_small_roots(value):
    # Most of these are answered with the result's one allocation, the
    # first that the sweep fails.
    expected = korvel.dumpb(value)

    def run():
        sweep(lambda: korvel.dumpb(value), lambda r: r == expected or pytest.fail("wrong result"))
        sweep(lambda: korvel.dumps(value), lambda r: r == expected.decode() or pytest.fail("wrong result"))

    assert_clean(run)


def test_dumps_with_object_hook():
    value = [Opaque(), {"a": Opaque(), "b": [Opaque(), 1]}, {1, 2}]

    def hook(v):
        return {"type": type(v).__name__, "items": sorted(v) if isinstance(v, set) else []}

    expected = korvel.dumpb(value, object_hook=hook)
    assert_clean(lambda: sweep(lambda: korvel.dumpb(value, object_hook=hook),
                               lambda r: r == expected or pytest.fail("wrong result")))


def test_failing_dumps():
    value = [VALUE, {"k": [1, 2, Opaque()]}]

    def call():
        try:
            korvel.dumps(value)
        except ValueError as error:
            if not str(error).startswith("cannot serialize type as JSON"):
                raise
            return "refused"
        return "accepted"

    assert_clean(lambda: sweep(call, lambda r: r == "refused" or pytest.fail("wrong verdict")))


def test_deep_structure():
    value = []
    for _ in range(300):
        value = [value, {"k": "v"}]
    assert_clean(lambda: sweep(lambda: korvel.dumpb(value), lambda r: None, limit=1000))


def test_first_block_sized_after_a_large_text_may_fail():
    # A text that outgrows the buffer's first block moves to a block sized
    # after the thread's previous long text; when that block cannot be had,
    # the call goes on with the usual one.
    korvel.dumpb(["x" * 3_000_000])
    text = "y" * 10_000
    _testcapi.set_nomemory(1, 2)
    try:
        result = korvel.dumpb([text])
    finally:
        _testcapi.remove_mem_hooks()
    assert result == b'["' + text.encode() + b'"]'
