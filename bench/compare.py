"""korvel on the free-threaded build against the regular one, figure by figure.

The project's target: the free-threaded time at most 1.25 times the regular.
"""

import argparse
import json
import pathlib

from . import units

TARGET = 1.25


def _korvel_figures(results):
    """(document, call) -> (figure, time, spread or None) of korvel's, with deep nesting and small values."""
    found = {(f["document"], f["call"]): (f, "median_ns") for f in results["figures"] if f["role"] == "korvel"}
    for row in results.get("extras", {}).get("deep_nesting", []):
        found[(f"nested {row['depth']:,} deep", row["call"])] = (row, "median_ns")
    for f in results.get("small", {}).get("figures", []):
        if f["role"] == "korvel":
            # the best sample less the empty call's: no spread to show
            found[(f"small: {f['document']}", f["call"])] = (f, "net_ns")
    return found


def rows(base, free):
    theirs = _korvel_figures(free)
    found = []
    for (document, call), (f, key) in _korvel_figures(base).items():
        other, _ = theirs.get((document, call), (None, None))
        row = {"document": document, "call": call}
        if other is None or f["status"] != "ok" or other["status"] != "ok":
            missing = f if f["status"] != "ok" else other
            row["note"] = units.failure(missing) if missing else "not measured on both"
        elif f[key] <= 0:
            row["note"] = "no time beyond the empty call"
        else:
            row.update(base_ns=f[key], free_ns=other[key], ratio=other[key] / f[key],
                       base_spread=f.get("spread_pct"), free_spread=other.get("spread_pct"))
        found.append(row)
    return found


def _load(results):
    machine = results["meta"]["machine"]
    start = machine["load_average_at_start"][0]
    end = machine.get("load_average_at_end", [start])[0]
    return f"{start:.2f} to {end:.2f}"


def _empty_call(results):
    times = [f["best_ns"] for f in results.get("small", {}).get("figures", []) if f["role"] == "empty"]
    return min(times) if times else None


def _time(ns, spread):
    return units.duration(ns) + ("" if spread is None else f" ±{spread / 2:.0f}%")


def markdown(base, free, table):
    lines = [
        f"# korvel: {free['label']} time / {base['label']} time",
        "",
        f"{base['label']}: {base['date']} (load average {_load(base)}); {free['label']}: {free['date']} "
        f"(load average {_load(free)}, GIL {'on' if free['meta']['python']['gil_enabled'] else 'off'}). "
        f"Target: at most {TARGET}x. Times are medians ± half their interquartile range; "
        "two runs at different times on a busy machine can differ by more than that. "
        "Small values: the best sample less an empty call's, as in the reports.",
        "",
        f"| document | call | {base['label']} | {free['label']} | ratio | within {TARGET}x |",
        "|---|---|---|---|---|---|",
    ]
    for r in table:
        if "ratio" not in r:
            lines.append(f"| {r['document']} | `{r['call']}` | {r['note']} | | | |")
            continue
        verdict = "yes" if r["ratio"] <= TARGET else "**no**"
        lines.append(f"| {r['document']} | `{r['call']}` | {_time(r['base_ns'], r['base_spread'])} | "
                     f"{_time(r['free_ns'], r['free_spread'])} | {r['ratio']:.2f}x | {verdict} |")
    empty = [_empty_call(results) for results in (base, free)]
    if None not in empty:
        lines += ["", f"The empty call at its best (each small value's own is subtracted): {units.duration(empty[0])} "
                  f"on {base['label']}, {units.duration(empty[1])} on {free['label']}."]
    scaling = [t for t in free.get("threads", []) if t["role"] == "korvel" and t["status"] == "ok"]
    if scaling:
        lines += ["", f"Thread scaling of korvel on {free['label']}, 2 threads / 1 thread (CPUs the two kept busy): "
                  + ", ".join(f"{t['document']} {t['operation']} {t['scaling']:.2f} ({t['processors_busy']:.2f})"
                              for t in scaling)]
    return "\n".join(lines) + "\n"


def main(argv):
    parser = argparse.ArgumentParser(prog="python -m bench compare")
    parser.add_argument("base", type=pathlib.Path, help="results.json of the regular build")
    parser.add_argument("free", type=pathlib.Path, help="results.json of the free-threaded build")
    parser.add_argument("--out", type=pathlib.Path, help="also write the table here")
    args = parser.parse_args(argv)
    for path in (args.base, args.free):
        if not path.exists():
            raise SystemExit(f"bench: no results at {path}; measure first (bench/run.sh --python all)")
    base, free = (json.loads(path.read_text()) for path in (args.base, args.free))
    text = markdown(base, free, rows(base, free))
    print(text, end="")
    if args.out:
        args.out.write_text(text)
        print(f"wrote {args.out}")
    return 0
