"""The small values: time per call beyond an empty call of the same shape.

A call of tens of nanoseconds is mostly the loop and the call itself, and a
sample is easily hit by the machine's other work; so each figure is the best
of many short samples, less the best of an empty call timed in the same
rounds.
"""

import gc
from functools import partial

from . import measure, small, timing

OPERATIONS = ("decode", "encode-bytes", "encode-str")

# A C function of one argument that returns at once, called through the same
# partial and loop as the libraries' calls.
EMPTY_CALL = "callable(x)"


def wanted(entry):
    # The copy floors of a few bytes cost no more than the empty call.
    return entry.library != "copy"


def measure_group(subject, operation, libraries, settings):
    figures, calls, timed = measure.prepare_group(subject, operation, libraries, wanted)
    empty = {"document": subject.name, "operation": operation, "library": "empty", "call": EMPTY_CALL,
             "role": "empty", "status": "ok"}
    figures.append(empty)
    timed.append(empty)
    calls.append(partial(callable, subject.data))
    gc.collect()
    loops = [timing.calibrate(call, settings.small_target_ns) for call in calls]
    samples = timing.run_rounds(calls, loops, settings.small_repeats)
    for figure, count, ns in zip(timed, loops, samples):
        figure.update(loops=count, samples_ns=[round(x, 2) for x in ns], best_ns=min(ns))
    for figure in timed[:-1]:
        figure["net_ns"] = figure["best_ns"] - empty["best_ns"]
        figure["empty_ns"] = empty["best_ns"]
    measure.add_ratios(figures, "net_ns")
    return figures


def measure_all(subjects, libraries, settings, on_group=None):
    """The values' descriptions and the figures of every value and operation."""
    figures = measure.measure_all(subjects, libraries, settings, on_group, OPERATIONS, measure_group)
    return {
        "repeats": settings.small_repeats,
        "target_ms": settings.small_target_ms,
        "empty_call": EMPTY_CALL,
        "values": [small.describe(subject) for subject in subjects],
        "figures": figures,
    }
