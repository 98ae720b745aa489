"""Encoding speed of dumps and dumpb against the standard library's
json.dumps (as called by default, and compact) on documents of the shared
corpus: best of 7 repeats, per call.

    .venv/3.13/bin/python bench/dump_corpus.py [names...]
"""
import json
import pathlib
import sys
import timeit

import korvel

CORPUS = pathlib.Path(__file__).resolve().parent.parent.parent / "shared" / "corpus"
DEFAULT = ["twitter.json", "citm_catalog.json", "canada.json"]


def best_per_call(function, number, repeat=7):
    return min(timeit.repeat(function, number=number, repeat=repeat)) / number


def main(names):
    print(f"{'document':<20}{'dumpb':>10}{'dumps':>10}{'json.dumps':>12}{'compact':>10}{'json/dumps':>12}")
    for name in names:
        value = json.loads((CORPUS / name).read_bytes())
        assert json.loads(korvel.dumps(value)) == value
        # Enough calls for about 0.2 s per repeat.
        single = timeit.timeit(lambda: json.dumps(value), number=1)
        number = max(1, int(0.2 / max(single, 1e-6)))
        times = {
            "dumpb": best_per_call(lambda: korvel.dumpb(value), number * 4),
            "dumps": best_per_call(lambda: korvel.dumps(value), number * 4),
            "json": best_per_call(lambda: json.dumps(value), number),
            # The same text as dumps: no spaces, UTF-8 kept.
            "compact": best_per_call(lambda: json.dumps(value, ensure_ascii=False, separators=(",", ":")), number),
        }
        print(
            f"{name:<20}{times['dumpb'] * 1e3:>8.3f}ms{times['dumps'] * 1e3:>8.3f}ms"
            f"{times['json'] * 1e3:>10.3f}ms{times['compact'] * 1e3:>8.3f}ms{times['json'] / times['dumps']:>11.1f}x"
        )


if __name__ == "__main__":
    main(sys.argv[1:] or DEFAULT)
