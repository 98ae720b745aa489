"""The benchmark program (bench/run.sh sets up its venv and runs it).

    python -m bench [--docs a,b | --all] [--rounds N] [--target-ms MS] [--quick]
                    [--no-small] [--small-repeats N] [--threads | --no-threads] [--no-extras]
                    [--out DIR] [--publish]
    python -m bench compare BASE.json FREE_THREADED.json [--out FILE]
"""

import argparse
import datetime
import os
import pathlib
import sys
import sysconfig
from dataclasses import asdict, dataclass

from . import (compare, corpus, extras, libraries, machine, measure, measure_small, operations, publish,
               report_text, small, threads)

HERE = pathlib.Path(__file__).resolve().parent


@dataclass
class Settings:
    rounds: int
    target_ms: float
    thread_seconds: float
    thread_rounds: int
    small_repeats: int
    small_target_ms: float

    @property
    def target_ns(self):
        return int(self.target_ms * 1e6)

    @property
    def small_target_ns(self):
        return int(self.small_target_ms * 1e6)


def parse(argv):
    parser = argparse.ArgumentParser(prog="bench/run.sh", description="Measures korvel against its peers.")
    parser.add_argument("--docs", help="comma-separated documents of the corpus (default: %s)"
                        % ",".join(corpus.DEFAULT_DOCUMENTS))
    parser.add_argument("--all", action="store_true", help="every document of the corpus")
    parser.add_argument("--corpus", type=pathlib.Path, default=None, help="the corpus directory")
    parser.add_argument("--rounds", type=int, default=9, help="rounds per figure (default 9)")
    parser.add_argument("--target-ms", type=float, default=100.0, help="length of one sample (default 100)")
    parser.add_argument("--quick", action="store_true",
                        help="3 rounds of 20 ms samples, small values best of 5 of 2 ms: a smoke run")
    parser.add_argument("--no-small", action="store_true", help="skip the small values")
    parser.add_argument("--small-repeats", type=int, default=15,
                        help="samples of ~5 ms per small-value figure, the best counts (default 15)")
    scaling = parser.add_mutually_exclusive_group()
    scaling.add_argument("--threads", dest="threads", action="store_true", default=None,
                         help="measure thread scaling (default: on the free-threaded build only)")
    scaling.add_argument("--no-threads", dest="threads", action="store_false")
    parser.add_argument("--thread-seconds", type=float, default=0.5, help="length of one thread run")
    parser.add_argument("--no-extras", action="store_true", help="skip deep nesting and memory")
    parser.add_argument("--label", default=None, help="name of this run (default: the interpreter)")
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path("build/bench"), help="output directory")
    parser.add_argument("--publish", action="store_true",
                        help="also write bench/results.json, results.md, chart.png and the README's table")
    return parser.parse_args(argv)


def default_label():
    free = "t" if sysconfig.get_config_var("Py_GIL_DISABLED") else ""
    return f"{sys.version_info.major}.{sys.version_info.minor}{free}"


def say(text):
    print(text, flush=True)


def main(argv):
    if argv[:1] == ["compare"]:
        return compare.main(argv[1:])
    args = parse(argv)
    settings = Settings(args.rounds, args.target_ms, args.thread_seconds, 3, args.small_repeats, 5.0)
    if args.quick:
        settings = Settings(3, 20.0, 0.2, 2, 5, 2.0)
    label = args.label or default_label()
    meta = machine.describe()
    directory = args.corpus or corpus.default_directory()
    documents = corpus.select(directory, args.docs.split(",") if args.docs else None, args.all)
    subjects = [operations.make_subject(name, data) for name, data in documents]
    small_subjects = [] if args.no_small else small.subjects(directory)
    loaded = libraries.load_all()
    say(report_text.header(meta, settings, loaded))

    figures = measure.measure_all(subjects, loaded, settings,
                                  on_group=lambda s, op, group: say(report_text.group(s, op, group)))
    results = {
        "label": label,
        "date": datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds"),
        "settings": asdict(settings),
        "meta": meta,
        "libraries": {name: {"version": lib.version, "note": lib.note, "available": lib.available}
                      for name, lib in loaded.items()},
        "documents": [{"name": s.name, "bytes": len(s.data), "output_bytes": len(s.compact)} for s in subjects],
        "figures": figures,
    }
    if not args.no_small:
        say(report_text.small_header(settings))
        results["small"] = measure_small.measure_all(
            small_subjects, loaded, settings, on_group=lambda s, op, group: say(report_text.small_group(s, op, group)))

    run_threads = args.threads if args.threads is not None else meta["python"]["free_threaded"]
    if run_threads:
        say(f"\nthread scaling (GIL {'on' if threads.gil_enabled() else 'off'}): "
            f"{settings.thread_rounds} rounds of {settings.thread_seconds:g} s")
        results["threads"] = threads.measure_scaling(subjects, figures, loaded, settings,
                                                     on_row=lambda row: say(report_text.thread_row(row)))
    korvel = loaded["korvel"]
    if not args.no_extras and korvel.available:
        largest = max(subjects, key=lambda s: len(s.data))
        deep = extras.deep_nesting(korvel.module, settings)
        memory = extras.memory_peak(korvel.module, largest)
        results["extras"] = {"deep_nesting": deep, "memory": memory}
        say(report_text.extras(deep, memory))
    results["meta"]["machine"]["load_average_at_end"] = os.getloadavg()

    written = publish.write(results, args.out)
    if args.publish:
        written += publish.publish(results, args.out, HERE)
    say("\nwrote " + ", ".join(str(path) for path in written))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
