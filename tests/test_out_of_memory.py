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
    """Fails allocation n for n = 1, 2, ... until the call has succeeded
    20 times in a row (it no longer reaches the failing allocation)."""
    outcomes = {}
    successes = 0
    for n in range(1, limit):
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
