"""The small values: time per call beyond an empty call of the same shape.

A call of tens of nanoseconds is mostly the loop and the call itself, and a
sample is easily hit by the machine's other work; so each figure is the best
of many short samples, less the best of an empty call timed in the same
rounds. Each round times every call of every value once: a slow spell of the
machine then costs every figure a sample or two, not one figure all of them.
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


def _group(subject, operation, libraries):
    """Figures of one value and operation, the empty call's last; the calls to time and their figures."""
    figures, calls, timed = measure.prepare_group(subject, operation, libraries, wanted)
    empty = {"document": subject.name, "operation": operation, "library": "empty", "call": EMPTY_CALL,
             "role": "empty", "status": "ok"}
    figures.append(empty)
    timed.append(empty)
    calls.append(partial(callable, subject.data))
    return figures, calls, timed


def _subtract_empty(figures, timed):
    empty = timed[-1]
    for figure in timed[:-1]:
        figure["net_ns"] = figure["best_ns"] - empty["best_ns"]
        figure["empty_ns"] = empty["best_ns"]
    measure.add_ratios(figures, "net_ns")


def measure_all(subjects, libraries, settings, on_group=None):
    """The values' descriptions and the figures of every value and operation."""
    groups = [(subject, operation, *_group(subject, operation, libraries))
              for subject in subjects for operation in OPERATIONS]
    calls = [call for *_, group_calls, _ in groups for call in group_calls]
    timed = [figure for *_, group_timed in groups for figure in group_timed]
    gc.collect()
    loops = [timing.calibrate(call, settings.small_target_ns, trials=3) for call in calls]
    samples = timing.run_rounds(calls, loops, settings.small_repeats)
    for figure, count, ns in zip(timed, loops, samples):
        figure.update(loops=count, samples_ns=[round(x, 2) for x in ns], best_ns=min(ns))
    figures = []
    for subject, operation, group, _, group_timed in groups:
        _subtract_empty(group, group_timed)
        if on_group:
            on_group(subject, operation, group)
        figures.extend(group)
    return {
        "repeats": settings.small_repeats,
        "target_ms": settings.small_target_ms,
        "empty_call": EMPTY_CALL,
        "values": [small.describe(subject) for subject in subjects],
        "figures": figures,
    }
