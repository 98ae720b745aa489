"""References and heap memory: repeated encoding, successful or failing,
gives back everything it took."""
import gc
import sys
import tracemalloc

import pytest

import korvel
import reference_encoder
from conftest import DEBUG_BUILD, TEST_SCALE, scaled


def hook_raises(v):
    raise KeyError("hook")


def cyclic():
    a = [1, {"k": "v"}]
    a[1]["back"] = a
    return a


def growing_dict():
    d = {"a": 1, "b": set()}

    def hook(v):
        d[len(d)] = 0
        return [v.__class__.__name__]

    return d, hook


class Sub(int):
    pass


CASES = {
    "document": lambda: (korvel.dumps, {"a": [1, 2.5, "é\n", None, True, (2**70, -(2**63))], "b": {}}, {}),
    "bytes": lambda: (korvel.dumpb, [{"k": [1.5e300, "x" * 100]}] * 20, {}),
    "hook": lambda: (korvel.dumps, [{1, 2}, {"s": frozenset([3])}], {"object_hook": lambda v: sorted(v)}),
    "fragment": lambda: (korvel.dumps, [korvel.Fragment(b"[1, 2]", validate=False)], {}),
    "cycle": lambda: (korvel.dumps, cyclic(), {}),
    "unsupported": lambda: (korvel.dumps, [1, [2, {"k": object()}]], {}),
    "unsupported key": lambda: (korvel.dumpb, {"a": [1], 1.5: 2}, {}),
    "hook raising": lambda: (korvel.dumps, [[set()]], {"object_hook": hook_raises}),
    "hook unsupported result": lambda: (korvel.dumps, {"k": [set()]}, {"object_hook": lambda v: v}),
    "hook cycle": lambda: (korvel.dumps, [set()], {"object_hook": lambda v: [v]}),
    "big int": lambda: (korvel.dumps, [Sub(2**200), {-(10**40): 1}], {}),
    "big int over limit": lambda: (korvel.dumps, [1, 10**5000], {}),
    "non-finite": lambda: (korvel.dumps, {"a": [1.0, float("nan")]}, {}),
    "surrogate": lambda: (korvel.dumps, ["ok", {"k\ud800": 1}], {}),
    "dict mutation": lambda: (korvel.dumps, *growing_dict_args()),
    "non-utf8 fragment": lambda: (korvel.dumps, [korvel.Fragment(b"\xff", validate=False)], {}),
    "deep": lambda: (korvel.dumps, nested(1000), {}),
}


def growing_dict_args():
    d, hook = growing_dict()
    return d, {"object_hook": hook}


def nested(depth):
    value = [set()]
    for i in range(depth):
        value = (value, {"k": 1}) if i % 7 == 0 else [value]
    return value


def run_case(name, times):
    for _ in range(times):
        dump, value, kwargs = CASES[name]()
        try:
            dump(value, **kwargs)
        except (ValueError, KeyError, RuntimeError, UnicodeError):
            pass
        if isinstance(value, list):
            value.clear()  # breaks the cycle of the cyclic case


@pytest.mark.skipif(not DEBUG_BUILD, reason="needs the debug build's sys.gettotalrefcount")
@pytest.mark.parametrize("name", list(CASES))
def test_no_reference_leak(name):
    run_case(name, 20)
    gc.collect()
    before = sys.gettotalrefcount()
    run_case(name, 200)
    gc.collect()
    after = sys.gettotalrefcount()
    assert after - before < 10, after - before


@pytest.mark.parametrize("name", list(CASES))
def test_no_memory_leak(name):
    # A leak grows the traced memory in every batch; the interpreter's own
    # one-off growth (caches and free lists warming up) shows in one batch
    # at most. The collector stays off: on the free-threaded build each
    # collection keeps a block of its own, and the cases leave no cyclic
    # garbage that would need it.
    gc.collect()
    gc.disable()
    growth = []
    tracemalloc.start()
    try:
        run_case(name, scaled(50))
        level = tracemalloc.get_traced_memory()[0]
        for _ in range(3):
            run_case(name, scaled(200))
            now = tracemalloc.get_traced_memory()[0]
            growth.append(now - level)
            level = now
    finally:
        tracemalloc.stop()
        gc.enable()
    # Under emulation the batches are too short to tell a leak from warming
    # up; the calls still run every path.
    assert min(growth) < 1024 or TEST_SCALE < 1, growth


def test_output_buffer_is_traced_and_released():
    value = list(range(200_000))
    expected_length = len(korvel.dumpb(value))
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        tracemalloc.reset_peak()
        text = korvel.dumps(value)
        peak = tracemalloc.get_traced_memory()[1]
        del text
        after = tracemalloc.get_traced_memory()[0]
    finally:
        tracemalloc.stop()
    # At its peak the call held both the result and the buffer it was
    # copied from, which is at least as large as the text.
    assert peak - before >= 2 * expected_length
    assert after - before < 4096


def test_output_buffer_appears_among_traced_blocks():
    value = list(range(200_000))
    length = len(korvel.dumpb(value))
    value.append(object())
    blocks = []

    def encode():
        return korvel.dumps(value, object_hook=hook)

    call_line = encode.__code__.co_firstlineno + 1

    def hook(v):
        # Runs at the end of the list, while the buffer holds the text.
        snapshot = tracemalloc.take_snapshot()
        for trace in snapshot.traces:
            frame = trace.traceback[0]
            if frame.filename == __file__ and frame.lineno == call_line:
                blocks.append(trace.size)
        return None

    tracemalloc.start(1)
    try:
        encode()
    finally:
        tracemalloc.stop()
    assert max(blocks, default=0) >= length


@pytest.mark.parametrize("size", [10, 5_000, 300_000])
def test_result_is_trimmed_after_a_larger_text(size):
    # A first block sized after the thread's previous, larger text must not
    # leave spare room in the result.
    korvel.dumpb(["x" * 3_000_000])
    value = ["y" * size]
    result = korvel.dumpb(value)
    assert result == b'["' + b"y" * size + b'"]'
    assert sys.getsizeof(result) == sys.getsizeof(bytes(result))
    korvel.dumpb(["x" * 3_000_000])
    assert korvel.dumps(value) == '["' + "y" * size + '"]'


def _nested(depth, inner, wrap):
    for _ in range(depth):
        inner = wrap(inner)
    return inner


SHAPES = {
    # What ends the text, by what writes it: closing brackets after a
    # string, a float row, ints, a key and literal; texts of every length
    # around the output's first block (4096 bytes) and its growth.
    "nested lists": lambda n: [[["x" * n]]],
    "dict of list": lambda n: {"k": ["y" * n, [1.5, 2.5]]},
    "float rows": lambda n: [["z" * n], [[0.1, 0.2], [0.3, 0.4]]],
    "ints": lambda n: [["w" * n, 1, 22, 333, 4444]],
    "keys": lambda n: [{"v" * n: None}, {"a": True}],
    "escapes": lambda n: [["\n" * (n // 6), "é" * (n % 7)]],
    # Runs of closing brackets, each written with no value after it.
    "deep lists": lambda n: _nested(60, "x" * n, lambda inner: [inner]),
    "deep dicts": lambda n: _nested(40, "x" * n, lambda inner: {"k": inner}),
    "deep tuples": lambda n: _nested(60, 1.5, lambda inner: ("s" * (n // 60), inner)),
}


@pytest.mark.parametrize("shape", list(SHAPES))
def test_every_length_around_the_first_block(shape):
    make = SHAPES[shape]
    for n in range(3_950, 4_150):
        value = make(n)
        expected = reference_encoder.dumpb(value)
        assert korvel.dumpb(value) == expected
        assert korvel.dumps(value) == expected.decode()
