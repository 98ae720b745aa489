"""Figures the project tracks beside the main table: encoding deep nesting
with the circularity check on, and the memory peak of dumpb."""

import gc
import tracemalloc

from . import timing

DEPTHS = (10_000, 100_000, 1_000_000)


def nested_list(depth):
    value = []
    for _ in range(depth - 1):
        value = [value]
    return value


def deep_nesting(korvel, settings):
    """Per depth: dumpb's time and its time per nesting level."""
    rows = []
    for depth in DEPTHS:
        row = {"depth": depth, "call": "korvel.dumpb(value, check_circular=True)"}
        value = nested_list(depth)
        try:
            output = korvel.dumpb(value, check_circular=True)
            if output != b"[" * depth + b"]" * depth:
                raise ValueError("wrong output")
            del output

            def call():
                korvel.dumpb(value, check_circular=True)

            loops = timing.calibrate(call, settings.target_ns)
            (samples,) = timing.run_rounds([call], [loops], max(3, settings.rounds // 2))
            row.update(status="ok", loops=loops, samples_ns=[round(x, 1) for x in samples])
            row.update(timing.summarize(samples))
            row["ns_per_level"] = row["median_ns"] / depth
        except Exception as error:
            row.update(status="unavailable", reason=f"{type(error).__name__}: {error}")
        rows.append(row)
        del value
        gc.collect()
    first = rows[0]
    for row in rows:
        # 1.0 = perfectly linear in depth
        if row["status"] == "ok" and first["status"] == "ok":
            row["per_level_vs_smallest"] = row["ns_per_level"] / first["ns_per_level"]
    return rows


def memory_peak(korvel, subject):
    """tracemalloc's peak during one dumpb of the document, against the output."""
    result = {"document": subject.name, "call": "korvel.dumpb"}
    value = subject.value
    gc.collect()
    tracemalloc.start()
    try:
        before, _ = tracemalloc.get_traced_memory()
        tracemalloc.reset_peak()
        output = korvel.dumpb(value)
        _, peak = tracemalloc.get_traced_memory()
    except Exception as error:
        result.update(status="unavailable", reason=f"{type(error).__name__}: {error}")
        return result
    finally:
        tracemalloc.stop()
    size = len(output)
    result.update(status="ok", output_bytes=size, peak_bytes=peak - before, peak_over_output=(peak - before) / size)
    return result
