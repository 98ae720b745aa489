"""Encoding containers that other threads mutate at the same time, on the
free-threaded build with the global lock off."""
import os
import subprocess
import sys

import pytest

from conftest import FREE_THREADED

WORKLOAD = r"""
import json, random, sys, threading, time, warnings
warnings.simplefilter("ignore", RuntimeWarning)
import korvel
assert not sys._is_gil_enabled(), "the lock should be forced off"

ALLOWED = {"dictionary changed size during iteration", "dictionary keys changed during iteration"}
shared_dict = {f"k{i}": i for i in range(50)}
shared_list = list(range(50))
document = {"d": shared_dict, "l": shared_list, "both": [shared_dict, shared_list, {"x": shared_list}]}
stop = threading.Event()
failures = []
threading.excepthook = lambda args: failures.append(repr(args.exc_value))
counts = {"ok": 0, "mutated": 0}

def mutate_dict(seed):
    rng = random.Random(seed)
    while not stop.is_set():
        key = f"k{rng.randrange(80)}"
        action = rng.randrange(5)
        if action == 0:
            shared_dict[key] = [rng.random(), "s" * rng.randrange(40)]
        elif action == 1:
            shared_dict.pop(key, None)
        elif action == 2:
            shared_dict.pop(key, None)
            shared_dict[f"n{rng.randrange(80)}"] = key
        elif action == 3 and len(shared_dict) > 100:
            shared_dict.clear()
        else:
            shared_dict[key] = {"nested": shared_list}

def mutate_list(seed):
    rng = random.Random(seed)
    while not stop.is_set():
        action = rng.randrange(5)
        if action == 0:
            shared_list.append(rng.randrange(10**30))
        elif action == 1:
            try:
                shared_list.pop(rng.randrange(len(shared_list) + 1))
            except IndexError:  # the other mutator got there first
                pass
        elif action == 2 and len(shared_list) > 200:
            del shared_list[:100]
        elif action == 3:
            try:
                shared_list[rng.randrange(len(shared_list) + 1)] = {"v": "x\n" * rng.randrange(5)}
            except IndexError:
                pass
        else:
            shared_list.extend(range(rng.randrange(10)))

def encode():
    while not stop.is_set():
        for dump in (korvel.dumps, korvel.dumpb):
            try:
                text = dump(document)
            except RuntimeError as error:
                if str(error) not in ALLOWED:
                    failures.append(repr(error))
                counts["mutated"] += 1
                continue
            except BaseException as error:
                failures.append(repr(error))
                continue
            try:
                json.loads(text)
                counts["ok"] += 1
            except ValueError as error:
                failures.append(f"invalid JSON: {error}: {text[:200]!r}")

threads = [threading.Thread(target=mutate_dict, args=(i,)) for i in range(2)]
threads += [threading.Thread(target=mutate_list, args=(i + 10,)) for i in range(2)]
threads += [threading.Thread(target=encode) for _ in range(4)]
for t in threads:
    t.start()
time.sleep(1.5)
stop.set()
for t in threads:
    t.join()
assert not failures, failures[:5]
assert counts["ok"] > 0, counts
print(counts)
"""


@pytest.mark.skipif(not FREE_THREADED, reason="needs the free-threaded build")
def test_concurrent_mutation_without_the_lock():
    result = subprocess.run(
        [sys.executable, "-c", WORKLOAD],
        env={**os.environ, "PYTHON_GIL": "0"},
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert result.returncode == 0, result.stderr[-3000:]


def test_concurrent_mutation_with_the_lock():
    # The same workload where the lock is on: hooks and other threads can
    # still interleave between the encoder's reads.
    code = WORKLOAD.replace('assert not sys._is_gil_enabled(), "the lock should be forced off"', "")
    code = code.replace("time.sleep(1.5)", "time.sleep(0.5)")
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr[-3000:]
