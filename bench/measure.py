"""The main measurement: per document and operation, every library in rounds."""

import gc

from . import operations, timing


def _prepare(entry, loaded, subject):
    """(call, None) when the entry can be timed, else (None, figure fields)."""
    if not loaded.available:
        return None, {"status": "missing", "reason": loaded.note}
    try:
        call = entry.factory(loaded.module, subject)
        result = call()
        entry.check(subject, result)
        del result  # a reused parser wants its last result gone
        if entry.operation == "validate" and entry.role != "floor":
            _expect_rejection(entry, loaded, subject)
    except operations.WrongResult as error:
        return None, {"status": "wrong", "reason": str(error)}
    except Exception as error:  # a library that fails is reported, not fatal
        return None, {"status": "unavailable", "reason": f"{type(error).__name__}: {error}"}
    return call, None


def _expect_rejection(entry, loaded, subject):
    try:
        entry.factory(loaded.module, operations.broken(subject))()
    except ValueError:
        return
    raise operations.WrongResult("accepted the document cut in half")


def prepare_group(subject, operation, libraries, wanted=lambda entry: True):
    """Figures of one document and operation, and the calls and figures to time."""
    figures, calls, timed = [], [], []
    for entry in operations.ENTRIES:
        if entry.operation != operation or not wanted(entry):
            continue
        figure = {
            "document": subject.name,
            "operation": operation,
            "library": entry.library,
            "call": entry.call,
            "role": entry.role,
            "bytes": operations.throughput_bytes(operation, subject),
        }
        call, failure = _prepare(entry, libraries[entry.library], subject)
        if failure:
            figure.update(failure)
        else:
            figure["status"] = "ok"
            calls.append(call)
            timed.append(figure)
        figures.append(figure)
    return figures, calls, timed


def measure_group(subject, operation, libraries, settings):
    """Figures (dicts) of one document and operation."""
    figures, calls, timed = prepare_group(subject, operation, libraries)
    gc.collect()
    loops = [timing.calibrate(call, settings.target_ns) for call in calls]
    samples = timing.run_rounds(calls, loops, settings.rounds)
    for figure, count, ns in zip(timed, loops, samples):
        figure["loops"] = count
        figure["samples_ns"] = [round(x, 1) for x in ns]
        figure.update(timing.summarize(ns))
        figure["mb_per_s"] = figure["bytes"] / figure["median_ns"] * 1e3
    add_ratios(figures, "median_ns")
    return figures


def add_ratios(figures, key):
    # ratio = library's time / korvel's time: above 1 means korvel is faster
    base = next((f for f in figures if f["role"] == "korvel" and f["status"] == "ok"), None)
    for figure in figures:
        if base and base[key] > 0 and figure["status"] == "ok" and key in figure:
            figure["ratio_to_korvel"] = figure[key] / base[key]
        else:
            figure["ratio_to_korvel"] = None


def measure_all(subjects, libraries, settings, on_group=None):
    figures = []
    for subject in subjects:
        for operation in operations.OPERATIONS:
            group = measure_group(subject, operation, libraries, settings)
            if on_group:
                on_group(subject, operation, group)
            figures.extend(group)
    return figures
