"""Timing: loop counts, interleaved rounds, and the statistics of the samples."""

import gc
import statistics
import time
from itertools import repeat


def timed_loop(call, loops):
    """Nanoseconds that `loops` calls take, with the cyclic collector off."""
    gc.disable()
    try:
        start = time.perf_counter_ns()
        for _ in repeat(None, loops):
            call()
        return time.perf_counter_ns() - start
    finally:
        gc.enable()


def calibrate(call, target_ns, trials=1):
    """The loop count whose sample takes about `target_ns`.

    More trials (the best counts) keep one interruption of a short loop from
    setting a loop count far too small.
    """
    loops = 1
    while True:
        elapsed = max(min(timed_loop(call, loops) for _ in range(trials)), 1)
        if elapsed >= target_ns // 5:
            return max(1, round(loops * target_ns / elapsed))
        loops = max(loops * 2, min(loops * 10, int(loops * target_ns / elapsed)))


def run_rounds(calls, loops, rounds):
    """Per-call nanoseconds of every sample, one list per call.

    Each round times every call once; the starting call rotates from round
    to round so that no call always runs right after the same neighbour.
    """
    samples = [[] for _ in calls]
    count = len(calls)
    for round_index in range(rounds):
        for offset in range(count):
            i = (round_index + offset) % count
            samples[i].append(timed_loop(calls[i], loops[i]) / loops[i])
    return samples


def summarize(samples):
    """Median and spread of per-call times (nanoseconds)."""
    median = statistics.median(samples)
    if len(samples) >= 2:
        q1, _, q3 = statistics.quantiles(samples, n=4, method="inclusive")
    else:
        q1 = q3 = median
    return {
        "median_ns": median,
        "min_ns": min(samples),
        "max_ns": max(samples),
        "q1_ns": q1,
        "q3_ns": q3,
        # interquartile range relative to the median
        "spread_pct": 100.0 * (q3 - q1) / median if median else 0.0,
    }
