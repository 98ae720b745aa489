"""Repeats a call and checks that nothing it allocates stays behind: the
total reference count on a debug build, and the memory that tracemalloc
traces (which includes every PyMem block of the module) everywhere."""
import gc
import sys
import tracemalloc

from conftest import TEST_SCALE, scaled

ROUNDS = 120


def _settle():
    # Only where the figures are checked: a collection costs as much as
    # many calls.
    if TEST_SCALE == 1:
        gc.collect()
        gc.collect()


def assert_no_leak(call, rounds=ROUNDS):
    # Under emulation the calls still run every path; the growth they could
    # show is too small to tell from the interpreter's own caches.
    checked = TEST_SCALE == 1
    rounds = scaled(rounds, least=2)
    warm_up = 5 if checked else 1
    for _ in range(warm_up):
        call()
    _settle()
    if hasattr(sys, "gettotalrefcount"):
        before = sys.gettotalrefcount()
        for _ in range(rounds):
            call()
        _settle()
        grown = sys.gettotalrefcount() - before
        # A leak of one reference per call shows as at least `rounds`.
        assert grown < rounds // 4 or not checked, f"reference count grew by {grown} over {rounds} calls"
    tracemalloc.start()
    try:
        for _ in range(min(3, warm_up)):
            call()
        _settle()
        before, _ = tracemalloc.get_traced_memory()
        for _ in range(rounds):
            call()
        _settle()
        after, _ = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    grown = after - before
    # A leak of even one small object per call shows as several kilobytes.
    assert grown < 4096 or not checked, f"traced memory grew by {grown} bytes over {rounds} calls"


def raising(exception_type, call, *args, **kwargs):
    """A call that must raise `exception_type`; the exception is dropped at
    once so that its traceback keeps nothing alive."""

    def run():
        try:
            call(*args, **kwargs)
        except exception_type:
            return
        raise AssertionError("expected an exception")

    return run
