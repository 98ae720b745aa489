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


def _run(calls, seconds):
    """(calls per second of all threads together, processors they kept busy).

    The second figure is the threads' CPU time over the wall time: near 2 for
    two threads that really ran side by side, lower when the machine was busy.
    """
    count = len(calls)
    done = [0] * count
    wall = [0] * count
    cpu = [0] * count
    start = threading.Barrier(count)

    def work(i):
        call = calls[i]
        start.wait()
        cpu_begin = time.thread_time_ns()
        begin = time.perf_counter_ns()
        deadline = begin + int(seconds * 1e9)
        n = 0
        now = begin
        while now < deadline:
            call()
            n += 1
            now = time.perf_counter_ns()
        done[i] = n
        wall[i] = now - begin
        cpu[i] = time.thread_time_ns() - cpu_begin

    threads = [threading.Thread(target=work, args=(i,)) for i in range(count)]
    gc.disable()
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        gc.enable()
    return sum(n / (ns / 1e9) for n, ns in zip(done, wall)), sum(cpu) / max(wall)


def scaling(subject, entry, loaded, seconds, rounds):
    """Throughput of two threads over that of one (medians of rounds)."""
    copies = [operations.fresh_copy(subject) for _ in range(2)]
    calls = [entry.factory(loaded.module, copy) for copy in copies]
    _run(calls, min(seconds, 0.1))  # warm-up: first calls in fresh threads
    one, two, busy_one, busy_two = [], [], [], []
    for round_index in range(rounds):
        # alternate which configuration goes first
        order = (1, 2) if round_index % 2 == 0 else (2, 1)
        for n in order:
            rate, processors = _run(calls[:n], seconds)
            (one if n == 1 else two).append(rate)
            (busy_one if n == 1 else busy_two).append(processors)
    single, double = statistics.median(one), statistics.median(two)
    cpus_one, cpus_two = statistics.median(busy_one), statistics.median(busy_two)
    return {
        "one_thread_per_s": single,
        "two_threads_per_s": double,
        "scaling": double / single,
        "processors_busy": cpus_two,
        "processors_busy_one_thread": cpus_one,
        # throughput per busy CPU, two threads over one: 1.0 when nothing
        # but the machine's other work held the second thread back
        "per_cpu_scaling": (double / cpus_two) / (single / cpus_one),
    }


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
