"""Many threads decoding and encoding at once, with the global lock forced
off, sharing Fragments, strings and containers that other threads mutate.
Nothing may crash; every result is valid JSON or one of the documented
errors."""
import os
import subprocess
import sys
import textwrap

import pytest

from conftest import FREE_THREADED

pytestmark = pytest.mark.skipif(not FREE_THREADED, reason="needs the free-threaded build")

STRESS = r"""
import json, random, sys, threading, time
import korvel

assert not sys._is_gil_enabled()
SECONDS = float(sys.argv[1])
deadline = time.monotonic() + SECONDS

document = json.dumps({
    "items": [{"id": i, "name": "é" * (i % 7), "tags": ["a", "b\n"], "score": i / 3} for i in range(50)],
    "big": 2**70, "nested": [[[{"deep": None}]]],
}).encode()
expected = json.loads(document)
fragment_bytes = b'{"pre": [1, 2, "encoded"]}'
shared_fragment = korvel.Fragment(fragment_bytes)
shared_list = list(range(20))
shared_dict = {f"k{i}": i for i in range(20)}
shared = {"list": shared_list, "dict": shared_dict, "fragment": shared_fragment, "tuple": (shared_list, shared_dict)}

MUTATION_ERRORS = ("dictionary changed size during iteration", "dictionary keys changed during iteration")
counts = {}
failures = []


def worker(name, step):
    done = 0
    try:
        while time.monotonic() < deadline:
            step()
            done += 1
    except BaseException as error:
        failures.append(f"{name}: {error!r}")
    counts[name] = done


def decode():
    assert korvel.loadb(document) == expected
    assert korvel.loads(document.decode(), object_hook=lambda d: d) == expected


def encode():
    try:
        text = korvel.dumps(shared)
    except RuntimeError as error:
        assert str(error) in MUTATION_ERRORS, error
        return
    value = json.loads(text)
    assert value["fragment"] == json.loads(fragment_bytes)
    data = korvel.dumpb([shared_fragment, shared_list])
    json.loads(data)


def validate():
    assert type(korvel.Fragment(fragment_bytes)) is korvel.Fragment
    korvel.Fragment(document, depth_limit=10)


def mutate():
    r = random.random()
    if r < 0.3:
        shared_list.append(len(shared_list))
        if len(shared_list) > 40:
            del shared_list[10:]
    elif r < 0.5:
        # Two mutators run at once: the list can empty between a check and a pop.
        try:
            shared_list.pop()
        except IndexError:
            pass
    elif r < 0.7:
        shared_dict[f"n{random.randrange(30)}"] = random.random()
        if len(shared_dict) > 40:
            shared_dict.clear()
    elif r < 0.85:
        shared_dict.pop(random.choice(list(shared_dict) or ["none"]), None)
    else:
        shared_list[:] = [random.random() for _ in range(random.randrange(30))]


steps = {"decode": decode, "encode": encode, "validate": validate, "mutate": mutate}
threads = []
for name, step in steps.items():
    for copy in range(2):
        threads.append(threading.Thread(target=worker, args=(f"{name}{copy}", step)))
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
if failures:
    print("\n".join(failures))
    sys.exit(1)
assert all(counts[f"{name}{copy}"] > 0 for name in steps for copy in range(2)), counts
print("ok", sum(counts.values()))
"""


def test_threads_share_fragments_and_mutating_containers():
    environment = dict(os.environ, PYTHON_GIL="0")
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(STRESS), "3"],
        capture_output=True,
        text=True,
        env=environment,
        timeout=300,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.startswith("ok ")


# Two encoders meet the same long str with a lone surrogate at its end, one
# lent it by a dict, the other by a list, while a third thread replaces it
# in both. Making the error takes the str's own lock, and one encoder waits
# for the other's: nothing it waits with may be lent by a container whose
# critical section the wait suspends. mimalloc's debug hooks overwrite
# freed blocks, so a str used after it was freed shows at once.
SURROGATES = r"""
import sys, threading, time
import korvel

assert not sys._is_gil_enabled()
deadline = time.monotonic() + float(sys.argv[1])
prefix = "\u0436" * 100_000


def fresh():
    return prefix + "\ud800"


document = {"first": fresh(), "second": "ok"}
items = [document["first"]] + ["x"] * 15
failures = []
counts = {"dict": 0, "list": 0, "mutate": 0}


def encode(name, value):
    try:
        while time.monotonic() < deadline and not failures:
            try:
                korvel.dumpb(value)
            except UnicodeEncodeError:
                counts[name] += 1
            else:
                failures.append(f"{name}: encoded a lone surrogate")
    except BaseException as error:
        failures.append(f"{name}: {error!r}")


def mutate():
    while time.monotonic() < deadline and not failures:
        replacement = fresh()
        document["first"] = replacement
        items[0] = replacement
        del replacement
        counts["mutate"] += 1


threads = [threading.Thread(target=encode, args=("dict", document)),
           threading.Thread(target=encode, args=("list", items)),
           threading.Thread(target=mutate)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
if failures:
    print("\n".join(failures))
    sys.exit(1)
assert all(counts.values()), counts
print("ok", counts)
"""


def test_lent_strings_with_lone_surrogates_under_mutation():
    environment = dict(os.environ, PYTHON_GIL="0", PYTHONMALLOC="mimalloc_debug")
    result = subprocess.run(
        [sys.executable, "-W", "ignore::RuntimeWarning", "-c", SURROGATES, "3"],
        capture_output=True,
        text=True,
        env=environment,
        timeout=300,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.startswith("ok ")
