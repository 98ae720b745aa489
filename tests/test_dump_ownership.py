"""Members of a dict stay alive while they are written, even when Python code
runs in the middle of a member: int's conversion of a very large key or value
is Python code (CPython's _pylong), which can run finalizers, profile
functions and let other threads replace the member's value. Each case runs in its own interpreter
(it changes the collector's threshold, the switch interval and the digit
limit); under the sanitizer builds a use of a freed value aborts it."""
import subprocess
import sys
import textwrap

import pytest

from conftest import FREE_THREADED

COMMON = r"""
import gc, sys, threading, warnings
warnings.simplefilter("ignore", RuntimeWarning)
import korvel

sys.set_int_max_str_digits(0)
SIZE = 1000

def fresh(letter):
    # A new str on each call (a literal would be a shared constant).
    return letter * SIZE

def make(layout, big):
    # "root": the dict is written in place; "framed": a container before the
    # member gives the dict its frame first.
    if layout == "root":
        return {big: fresh("v")}
    return {"first": [[]], big: fresh("v")}

def allowed(layout, big, values):
    head = '{"first":[[]],' if layout == "framed" else "{"
    return {f'{head}"{big}":{v}}}'.encode() for v in values}
"""

REPLACED_IN_CALL = COMMON + r"""
layout, trigger = sys.argv[1:3]
big = 10**12000
repr(big)  # imports _pylong before the call
d = make(layout, big)
fired = []
calling = False

def replace():
    d[big] = None
    fired.append(calling)

if trigger == "finalizer":
    class Replacer:
        # Cyclic garbage: only the collector frees it, and its finalizer
        # drops the member's value.
        def __init__(self):
            self.cycle = self
        def __del__(self):
            replace()

    gc.collect()
    gc.disable()
    Replacer()
    gc.set_threshold(1)
    gc.enable()
else:
    # A profile function runs on every Python call, _pylong's among them.
    def profile(frame, event, arg):
        if event == "call" and not fired and calling:
            replace()
    sys.setprofile(profile)
calling = True
out = korvel.dumpb(d)
calling = False
sys.setprofile(None)
gc.set_threshold(700)
assert fired == [True], f"the value should be replaced inside the call: {fired}"
assert out in allowed(layout, big, ['"' + "v" * SIZE + '"', "null"]), out[-60:]
print("ok")
"""

THREAD = COMMON + r"""
where = sys.argv[1]
big = 10**60000
repr(big)
if where == "key":
    d = {big: fresh("v")}
    def replace():
        d[big] = fresh("w")
    def check(out):
        assert out in allowed("root", big, ['"' + c * SIZE + '"' for c in "vw"]), out[-60:]
else:
    # A large value between two members whose values are replaced: on the
    # free-threaded build no critical section is held while it is converted.
    d = {"a": fresh("v"), "n": big, "z": fresh("v")}
    def replace():
        d["a"] = fresh("w")
        d["z"] = fresh("w")
    def check(out):
        text = out.decode()
        assert text.startswith('{"a":"') and f'"n":{big},"z":"' in text, text[:40]
stop = threading.Event()
def mutate():
    while not stop.is_set():
        replace()
sys.setswitchinterval(1e-4)
thread = threading.Thread(target=mutate)
thread.start()
try:
    for _ in range(20):
        check(korvel.dumpb(d))
finally:
    stop.set()
    thread.join()
print("ok")
"""


def run(script, *arguments):
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script), *arguments], capture_output=True, text=True, timeout=600
    )
    assert result.returncode == 0 and result.stdout.strip() == "ok", result.stderr[-3000:]


@pytest.mark.parametrize("layout", ["root", "framed"])
@pytest.mark.parametrize(
    "trigger",
    [
        pytest.param(
            "finalizer",
            marks=pytest.mark.skipif(
                FREE_THREADED, reason="the free-threaded collector does not collect at a threshold of 1"
            ),
        ),
        "profiler",
    ],
)
def test_value_replaced_during_key_conversion(layout, trigger):
    run(REPLACED_IN_CALL, layout, trigger)


@pytest.mark.parametrize("where", ["key", "value"])
def test_members_survive_other_threads_during_conversion(where):
    run(THREAD, where)
