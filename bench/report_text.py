"""What the terminal shows while and after measuring."""

from . import operations, small, units


def header(meta, settings, libraries):
    python = meta["python"]
    build = "free-threaded" if python["free_threaded"] else "regular"
    gil = "on" if python["gil_enabled"] else "off"
    lines = [
        f"Python {python['version'].split()[0]} ({build} build, GIL {gil}) on {meta['machine']['cpu']}, "
        f"{meta['machine']['cores']} cores",
        f"median of {settings.rounds} rounds, samples of ~{settings.target_ns / 1e6:.0f} ms; "
        "'1.23x' = that library takes 1.23 times korvel's time",
    ]
    load = meta["machine"]["load_average_at_start"][0]
    if load > 0.5:
        lines.append(f"note: load average {load:.2f} at start: other work is running, figures may be noisy")
    for name, loaded in libraries.items():
        if loaded.library.distribution is None and loaded.available:
            continue  # part of Python
        state = loaded.version if loaded.available else loaded.note
        extra = f" ({loaded.note})" if loaded.available and loaded.note else ""
        lines.append(f"  {name:<11} {state}{extra}")
    return "\n".join(lines)


def group(subject, operation, figures):
    lines = [f"\n{subject.name} ({units.size(len(subject.data))}): {operations.TITLES[operation]}"]
    for f in figures:
        label = ("floor: " if f["role"] == "floor" else "") + f["call"]
        if f["status"] != "ok":
            lines.append(f"  {label:<30} {units.failure(f)}")
            continue
        ratio = units.ratio(f["ratio_to_korvel"]) if f["ratio_to_korvel"] and f["role"] != "korvel" else ""
        speed = units.rate(f["mb_per_s"])
        lines.append(
            f"  {label:<30} {units.duration(f['median_ns']):>10}  ±{f['spread_pct'] / 2:4.1f}%"
            f"  {speed:>12}  {ratio:>7}"
        )
    return "\n".join(lines)


def small_header(settings):
    return (f"\nsmall values: best of {settings.small_repeats} samples of ~{settings.small_target_ms:g} ms, "
            "less the best of an empty call; each round times every call of every value")


def small_group(subject, operation, figures):
    lines = [f"\n{small.title(small.describe(subject))}: {operations.TITLES[operation]}"]
    # what is not installed the header said once
    for f in (f for f in figures if f["status"] != "missing"):
        label = ("floor: " if f["role"] == "floor" else "") + f["call"]
        if f["role"] == "empty":
            label = f"empty call {f['call']}"
        if f["status"] != "ok":
            lines.append(f"  {label:<30} {units.failure(f)}")
        elif f["role"] == "empty":
            lines.append(f"  {label:<30} {units.duration(f['best_ns']):>10}  (subtracted)")
        else:
            ratio = units.ratio(f["ratio_to_korvel"]) if f["ratio_to_korvel"] and f["role"] != "korvel" else ""
            lines.append(f"  {label:<30} {units.duration(f['net_ns']):>10}  {ratio:>7}"
                         f"   ({units.duration(f['best_ns'])} in all)")
    return "\n".join(lines)


def thread_row(row):
    label = f"{row['document']} {row['operation']} {row['call']}"
    if row["status"] != "ok":
        return f"  {label:<45} {units.failure(row)}"
    return (
        f"  {label:<45} 1 thread {row['one_thread_per_s']:9.1f}/s  2 threads {row['two_threads_per_s']:9.1f}/s"
        f"  2/1 = {row['scaling']:.2f}  (CPUs busy {row['processors_busy']:.2f}, per CPU {row['per_cpu_scaling']:.2f})"
    )


def extras(deep, memory):
    lines = ["\ndeep nesting: korvel.dumpb(value, check_circular=True)"]
    for row in deep:
        if row["status"] != "ok":
            lines.append(f"  depth {row['depth']:>9,}  {units.failure(row)}")
            continue
        lines.append(
            f"  depth {row['depth']:>9,}  {units.duration(row['median_ns']):>10}  "
            f"{row['ns_per_level']:6.1f} ns/level  ({row['per_level_vs_smallest']:.2f}x the smallest's)"
        )
    if memory:
        lines.append(f"\nmemory peak of korvel.dumpb on {memory['document']}")
        if memory["status"] != "ok":
            lines.append(f"  {units.failure(memory)}")
        else:
            lines.append(
                f"  peak {units.size(memory['peak_bytes'])} for {units.size(memory['output_bytes'])} of output "
                f"({memory['peak_over_output']:.2f}x)"
            )
    return "\n".join(lines)
