"""Times two builds of korvel against each other, for a before/after figure.

    .venv/3.13/bin/python bench/ab.py BUILD_A BUILD_B [--op dumpb] [--docs canada,twitter] [--rounds 15]

BUILD_A and BUILD_B are build directories holding a korvel module (such as
build/3.13, or an older commit's build), or the name of a peer that the
interpreter has installed ("orjson" or "msgspec"), timed on the same
value with its own encoder or decoder, or "simdjson", whose full parse
is timed against `--op validate` (korvel.Fragment) (run from the benchmark's venv,
.venv/bench-3.13, which holds them). Each round runs one short process
per build, in alternating order, and each process reports its best loop of
calls; the figures are the best over rounds, so that the other tenants of a
busy machine weigh as little as they can, and the median of the rounds'
ratios. Small values (--small, those of
bench/small.py) are timed as loops of many calls.
"""
import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys

REPO = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(REPO))
from bench import small  # noqa: E402

CHILD = r"""
import sys, time, gc, warnings
warnings.simplefilter("ignore", RuntimeWarning)
op, name, target, repo, peer = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4], sys.argv[5]
sys.path.insert(0, repo)
from bench import small
data, value = small.load(name)
text = data.decode()
if peer == "orjson":
    import orjson
    call = {"loadb": lambda: orjson.loads(data), "loads": lambda: orjson.loads(text),
            "dumpb": lambda: orjson.dumps(value), "dumps": lambda: orjson.dumps(value).decode()}[op]
elif peer == "msgspec":
    import msgspec.json
    encoder, decoder = msgspec.json.Encoder(), msgspec.json.Decoder()
    call = {"loadb": lambda: decoder.decode(data), "loads": lambda: decoder.decode(text),
            "dumpb": lambda: encoder.encode(value), "dumps": lambda: encoder.encode(value).decode()}[op]
elif peer == "simdjson":
    import simdjson
    parser = simdjson.Parser()
    call = {"validate": lambda: parser.parse(data)}[op]
else:
    import korvel
    call = {"loadb": lambda: korvel.loadb(data), "loads": lambda: korvel.loads(text),
            "dumpb": lambda: korvel.dumpb(value), "dumps": lambda: korvel.dumps(value),
            "validate": lambda: korvel.Fragment(data)}[op]
n = 1
while True:
    start = time.perf_counter()
    for _ in range(n):
        call()
    if time.perf_counter() - start > target / 10:
        break
    n *= 2
gc.disable()
best = float("inf")
for _ in range(7):
    start = time.perf_counter()
    for _ in range(n):
        call()
    best = min(best, (time.perf_counter() - start) / n)
print(best)
"""


PEERS = ("orjson", "msgspec", "simdjson")


def run(build, op, name, target):
    peer = build if build in PEERS else ""
    env = dict(os.environ)
    if not peer:
        env["PYTHONPATH"] = str(pathlib.Path(build).resolve())
    out = subprocess.run(
        [sys.executable, "-c", CHILD, op, name, str(target), str(REPO), peer], env=env, capture_output=True, text=True
    )
    if out.returncode != 0:
        sys.exit(out.stderr)
    return float(out.stdout)


def unit(seconds):
    for name, scale in (("s", 1), ("ms", 1e-3), ("µs", 1e-6), ("ns", 1e-9)):
        if seconds >= scale:
            return f"{seconds / scale:.4g} {name}"
    return f"{seconds / 1e-9:.3g} ns"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--op", default="dumpb", choices=["loadb", "loads", "dumpb", "dumps", "validate"])
    parser.add_argument("--docs", default="canada,citm_catalog,twitter,github_events")
    parser.add_argument("--small", action="store_true", help="the small values instead of documents")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--target-ms", type=float, default=50)
    args = parser.parse_args()
    results = {}
    for name in small.NAMES if args.small else args.docs.split(","):
        best = {args.a: float("inf"), args.b: float("inf")}
        ratios = []
        for round_ in range(args.rounds):
            order = (args.a, args.b) if round_ % 2 == 0 else (args.b, args.a)
            times = {}
            for build in order:
                times[build] = run(build, args.op, name, args.target_ms / 1000)
                best[build] = min(best[build], times[build])
            ratios.append(times[args.b] / times[args.a])
        a, b = best[args.a], best[args.b]
        # The two of a round ran back to back: the median of their ratios
        # is less moved by the machine's slow drifts than the best times.
        median = statistics.median(ratios)
        results[name] = {"a": a, "b": b, "median_ratio": median}
        print(f"{args.op} {name}: A {unit(a)}, B {unit(b)}, B/A {b / a:.3f} (median of rounds {median:.3f})",
              flush=True)
    return results


if __name__ == "__main__":
    json.dumps(main())
