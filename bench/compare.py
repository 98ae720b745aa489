"""korvel on the free-threaded build against the regular one, figure by figure.

The project's target: the free-threaded time at most 1.25 times the regular.
"""

import argparse
import json
import pathlib

from . import units

TARGET = 1.25


def _korvel_figures(results):
    """(document, call) -> figure of korvel's, the deep nesting ones included."""
    found = {(f["document"], f["call"]): f for f in results["figures"] if f["role"] == "korvel"}
    for row in results.get("extras", {}).get("deep_nesting", []):
        found[(f"nested {row['depth']:,} deep", row["call"])] = row
    return found


def rows(base, free):
    theirs = _korvel_figures(free)
    found = []
    for (document, call), f in _korvel_figures(base).items():
        other = theirs.get((document, call))
        row = {"document": document, "call": call}
        if other is None or f["status"] != "ok" or other["status"] != "ok":
            missing = f if f["status"] != "ok" else other
            row["note"] = units.failure(missing) if missing else "not measured on both"
        else:
            row.update(base_ns=f["median_ns"], free_ns=other["median_ns"], ratio=other["median_ns"] / f["median_ns"],
                       base_spread=f["spread_pct"], free_spread=other["spread_pct"])
        found.append(row)
    return found


def _load(results):
    machine = results["meta"]["machine"]
    start = machine["load_average_at_start"][0]
    end = machine.get("load_average_at_end", [start])[0]
    return f"{start:.2f} to {end:.2f}"


def markdown(base, free, table):
    lines = [
        f"# korvel: {free['label']} time / {base['label']} time",
        "",
        f"{base['label']}: {base['date']} (load average {_load(base)}); {free['label']}: {free['date']} "
        f"(load average {_load(free)}, GIL {'on' if free['meta']['python']['gil_enabled'] else 'off'}). "
        f"Target: at most {TARGET}x. Times are medians ± half their interquartile range; "
        "two runs at different times on a busy machine can differ by more than that.",
        "",
        f"| document | call | {base['label']} | {free['label']} | ratio | within {TARGET}x |",
        "|---|---|---|---|---|---|",
    ]
    for r in table:
        if "ratio" not in r:
            lines.append(f"| {r['document']} | `{r['call']}` | {r['note']} | | | |")
            continue
        verdict = "yes" if r["ratio"] <= TARGET else "**no**"
        lines.append(f"| {r['document']} | `{r['call']}` | {units.duration(r['base_ns'])} ±{r['base_spread'] / 2:.0f}% | "
                     f"{units.duration(r['free_ns'])} ±{r['free_spread'] / 2:.0f}% | {r['ratio']:.2f}x | {verdict} |")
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
