"""Thread scaling: calls per second of one thread against two, each thread
working on its own copy of the document for a fixed time."""

import gc
import statistics
import sys
import threading
import time

from . import operations

THREAD_OPERATIONS = ("decode", "encode-bytes", "encode-str")


def gil_enabled():
    check = getattr(sys, "_is_gil_enabled", None)
    return True if check is None else check()


def _throughput(calls, seconds):
    """Calls per second of all threads together, each running its own call."""
    count = len(calls)
    done = [0] * count
    busy = [0] * count
    start = threading.Barrier(count)

    def work(i):
        call = calls[i]
        start.wait()
        begin = time.perf_counter_ns()
        deadline = begin + int(seconds * 1e9)
        n = 0
        now = begin
        while now < deadline:
            call()
            n += 1
            now = time.perf_counter_ns()
        done[i] = n
        busy[i] = now - begin

    threads = [threading.Thread(target=work, args=(i,)) for i in range(count)]
    gc.disable()
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        gc.enable()
    return sum(n / (ns / 1e9) for n, ns in zip(done, busy))


def scaling(subject, entry, loaded, seconds, rounds):
    """Throughput of two threads over that of one (median of rounds)."""
    copies = [operations.fresh_copy(subject) for _ in range(2)]
    calls = [entry.factory(loaded.module, copy) for copy in copies]
    one, two = [], []
    for _ in range(rounds):
        one.append(_throughput(calls[:1], seconds))
        two.append(_throughput(calls, seconds))
    single, double = statistics.median(one), statistics.median(two)
    return {"one_thread_per_s": single, "two_threads_per_s": double, "scaling": double / single}


def measure_scaling(subjects, figures, libraries, settings, on_row=None):
    """Rows for korvel and every peer whose figure was timed."""
    usable = {(f["document"], f["operation"], f["library"]): f for f in figures}
    rows = []
    for subject in subjects:
        for entry in operations.ENTRIES:
            if entry.operation not in THREAD_OPERATIONS or entry.role == "floor":
                continue
            figure = usable.get((subject.name, entry.operation, entry.library))
            if figure is None or figure["status"] == "missing":
                continue
            row = {"document": subject.name, "operation": entry.operation, "library": entry.library,
                   "call": entry.call, "role": entry.role, "seconds": settings.thread_seconds}
            if figure["status"] != "ok":
                row.update(status=figure["status"], reason=figure.get("reason"))
            else:
                row["status"] = "ok"
                row.update(scaling(subject, entry, libraries[entry.library],
                                   settings.thread_seconds, settings.thread_rounds))
            rows.append(row)
            if on_row:
                on_row(row)
    return rows
