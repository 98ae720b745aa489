"""The Markdown report: one table per operation, then the other sections."""

from . import measure_small, operations, small, units


def _cell(figure, operation, key="median_ns"):
    if figure is None:
        return ""
    if figure["status"] != "ok":
        return units.failure(figure)
    if operation == "validate":
        text = units.rate(figure["mb_per_s"])
    else:
        text = units.duration(figure[key])
    if figure["role"] == "korvel":
        return f"**{text}**"
    if figure["ratio_to_korvel"]:
        text += f" ({units.ratio(figure['ratio_to_korvel'])})"
    return text


def _documents(results):
    return [(d["name"], d["bytes"]) for d in results["documents"]]


def environment(results):
    meta = results["meta"]
    python, machine = meta["python"], meta["machine"]
    build = "free-threaded" if python["free_threaded"] else "regular"
    if "--enable-optimizations" not in (python["configure"] or ""):
        build += " build without PGO/LTO"
    else:
        build += " build"
    gil = "on" if python["gil_enabled"] else "off"
    settings = results["settings"]
    return (
        f"CPython {python['version'].split()[0]} ({build}, GIL {gil}), "
        f"{machine['cpu']}, {machine['cores']} cores, {results['date']} "
        f"(load average {machine['load_average_at_start'][0]:.2f} at start). "
        f"Median of {settings['rounds']} interleaved rounds; each sample loops one call for "
        f"~{settings['target_ms']:g} ms. Times are per call; (1.23x) = that library takes 1.23 times "
        "korvel's time. Encoders write compact JSON, non-ASCII kept, from one value decoded by `json`."
    )


def operation_table(results, operation):
    documents = _documents(results)
    by_key = {(f["library"], f["document"]): f for f in results["figures"] if f["operation"] == operation}
    versions = results["libraries"]
    heading = "MB/s" if operation == "validate" else "time per call"
    lines = [f"**{operations.TITLES[operation]}** ({heading})", ""]
    vector = results["meta"].get("vector")
    if operation == "validate" and vector:
        peer = f"; simdjson took its `{vector['simdjson']}` kernel" if vector["simdjson"] else ""
        lines += [
            f"CPU vector units: {', '.join(vector['units']) or 'none'}; korvel took its {vector['korvel']} "
            f"paths{peer}.",
            "",
        ]
    lines += [
        "| | " + " | ".join(f"{name} ({units.size(size)})" for name, size in documents) + " |",
        "|---" * (len(documents) + 1) + "|",
    ]
    for entry in operations.ENTRIES:
        if entry.operation != operation:
            continue
        cells = [_cell(by_key.get((entry.library, name)), operation) for name, _ in documents]
        lines.append(f"| {_entry_label(entry, versions)} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def _entry_label(entry, versions):
    version, note = versions[entry.library]["version"], versions[entry.library]["note"]
    label = f"`{entry.call}`"
    if entry.role == "floor":
        label = f"floor: {label}"
    elif version and entry.library != "json":
        label += f" {version}"
    if version and note:
        label += f" ({note})"
    return label


def small_environment(section):
    return (
        f"**Small values** (time per call beyond an empty call): best of {section['repeats']} samples of "
        f"~{section['target_ms']:g} ms, each looping one call with the collector off, less the best of an empty "
        f"call of one argument (`{section['empty_call']}` through the same `functools.partial` and loop: the last "
        "column). Each round times every call of every value once. Decoders read the value as compact UTF-8 JSON; the "
        "event and the status are the first of github_events.json and of twitter.json's statuses. Options the "
        "peers take as keywords are part of their time; (1.23x) as above."
    )


def small_table(results, operation):
    section = results["small"]
    by_key = {(f["document"], f["library"]): f for f in section["figures"] if f["operation"] == operation}
    entries = [e for e in operations.ENTRIES if e.operation == operation and measure_small.wanted(e)]
    header = [_entry_label(e, results["libraries"]) for e in entries] + ["empty call (subtracted)"]
    lines = [
        f"**small values, {operations.TITLES[operation]}** (time per call)",
        "",
        "| | " + " | ".join(header) + " |",
        "|---" * (len(header) + 1) + "|",
    ]
    for value in section["values"]:
        cells = [_cell(by_key.get((value["name"], e.library)), operation, "net_ns") for e in entries]
        empty = by_key.get((value["name"], "empty"))
        cells.append(units.duration(empty["best_ns"]) if empty else "")
        lines.append(f"| {small.title(value, lambda text: f'`{text}`')} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def summary(results):
    """The tables the repository's README shows."""
    parts = [environment(results)]
    parts += [operation_table(results, op) for op in operations.OPERATIONS]
    if results.get("small"):
        parts.append(small_environment(results["small"]))
        parts += [small_table(results, op) for op in measure_small.OPERATIONS]
    return "\n\n".join(parts)


def _threads(rows):
    lines = [
        "## Thread scaling",
        "",
        "Calls per second of two threads, each on its own copy of the document, over one thread's. "
        "CPUs busy: the two threads' CPU time over the wall time (2 when nothing else ran on the machine); "
        "per CPU: throughput per busy CPU, two threads over one (1.0: no loss from sharing).",
        "",
        "| document | operation | call | 1 thread (calls/s) | 2 threads (calls/s) | 2 threads / 1 | CPUs busy | per CPU |",
        "|---|---|---|---|---|---|---|---|",
    ]
    for r in rows:
        if r["status"] != "ok":
            lines.append(f"| {r['document']} | {r['operation']} | `{r['call']}` | {units.failure(r)} | | | | |")
        else:
            lines.append(
                f"| {r['document']} | {r['operation']} | `{r['call']}` | {r['one_thread_per_s']:.1f} | "
                f"{r['two_threads_per_s']:.1f} | {r['scaling']:.2f} | {r['processors_busy']:.2f} | {r['per_cpu_scaling']:.2f} |"
            )
    return "\n".join(lines)


def _extras(extras):
    lines = ["## Deep nesting", "", "`korvel.dumpb(value, check_circular=True)` of a list nested N deep.", "",
             "| depth | time | per level | per level / the smallest depth's |", "|---|---|---|---|"]
    for r in extras.get("deep_nesting", []):
        if r["status"] != "ok":
            lines.append(f"| {r['depth']:,} | {units.failure(r)} | | |")
        else:
            lines.append(f"| {r['depth']:,} | {units.duration(r['median_ns'])} | {r['ns_per_level']:.1f} ns | "
                         f"{r['per_level_vs_smallest']:.2f} |")
    memory = extras.get("memory")
    if memory:
        lines += ["", "## Memory", ""]
        if memory["status"] != "ok":
            lines.append(f"`korvel.dumpb` of {memory['document']}: {units.failure(memory)}.")
        else:
            lines.append(
                f"`korvel.dumpb` of {memory['document']}: tracemalloc peak {units.size(memory['peak_bytes'])} "
                f"for {units.size(memory['output_bytes'])} of output ({memory['peak_over_output']:.2f}x)."
            )
    return "\n".join(lines)


def _libraries(results):
    lines = ["## Libraries", ""]
    for name, info in results["libraries"].items():
        if info["version"]:
            note = f" ({info['note']})" if info["note"] else ""
            lines.append(f"- {name} {info['version']}{note}")
        else:
            lines.append(f"- {name}: {info['note']}")
    return "\n".join(lines)


def full(results):
    parts = [f"# korvel benchmark ({results['label']})", summary(results), _libraries(results)]
    if results.get("threads"):
        parts.append(_threads(results["threads"]))
    if results.get("extras"):
        parts.append(_extras(results["extras"]))
    return "\n\n".join(parts) + "\n"
