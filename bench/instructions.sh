#!/usr/bin/env bash
# Counts the instructions one call takes on a corpus document or a small
# value under callgrind: a figure that does not move with the machine's load,
# for comparing two builds of the module.
#
#   bench/instructions.sh [--cache] OPERATION DOCUMENT [CALLS]
#
# OPERATION: loadb, loads, dumpb, dumps, or fragment (validate is the same:
# korvel.Fragment of the bytes); or simdjson, the peer's full parse
# (simdjson.Parser().parse, from the benchmark's venv, counted from its
# Python entry; the kernel it chose under valgrind's CPU is printed).
# DOCUMENT: a name from
# ../shared/corpus without .json, or a small value of bench/small.py (none,
# one, empty_list, tiny_dict, event, status...). Uses the regular
# interpreter's venv and the unstripped module of its build directory (or of
# the build directory KORVEL_BUILD names, to compare another build); prints
# instructions per call, in total and in korvel's own code (the call only:
# freeing the result afterwards is not counted). With --cache it also
# simulates the caches and the branch predictor (the interpreter's own work
# between calls included, as in a real loop) and prints per call the
# instruction-cache (I1) and data-cache (D1) misses, the mispredicted
# branches, and how much of the module's code the calls executed
# (bench/callgrind_figures.py).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cache=
if [ "${1:-}" = --cache ]; then
    cache=1
    shift
fi
operation=$1 document=$2 calls=${3:-10}
python=$repo/.venv/3.13/bin/python
case $operation in
    loadb | loads | dumpb | dumps) entry="*${operation}_entry*" ;;
    validate | fragment) entry="*fragment_new*" operation=validate ;;
    simdjson) entry="*csimdjson_6Parser_5parse*" python=$repo/.venv/bench-3.13/bin/python ;;
    *) echo "unknown operation $operation" >&2; exit 2 ;;
esac
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# The program that makes CALLS calls.
script() {
    cat <<PROGRAM
import sys
sys.path.insert(0, '$repo')
from bench import small
data, value = small.load('$document')
text = data.decode()
if '$operation' == 'simdjson':
    import simdjson
    parser = simdjson.Parser()
    call = lambda: parser.parse(data)
    print('simdjson kernel:', parser.implementation[0], file=sys.stderr)
else:
    import korvel
    call = {'loadb': lambda: korvel.loadb(data), 'loads': lambda: korvel.loads(text),
            'dumpb': lambda: korvel.dumpb(value), 'dumps': lambda: korvel.dumps(value),
            'validate': lambda: korvel.Fragment(data)}['$operation']
for _ in range($1):
    call()
PROGRAM
}
build=${KORVEL_BUILD:-$repo/build/3.13}
options=()
[ -n "$cache" ] && options=(--cache-sim=yes --branch-sim=yes --dump-instr=yes --dump-line=no)
PYTHONPATH="$build" valgrind --tool=callgrind --callgrind-out-file="$out/out" "${options[@]}" \
    --toggle-collect="$entry" "$python" -c "$(script $((calls + 1)))" >/dev/null 2>"$out/log" ||
    { grep -v '^==' "$out/log" >&2; exit 1; }
grep '^simdjson kernel' "$out/log" || true
total=$(callgrind_annotate "$out/out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
own=$(callgrind_annotate "$out/out" 2>/dev/null | awk '/korvel::/ && !/=>/ {gsub(",", "", $1); sum += $1} END {printf "%d", sum}')
calls=$((calls + 1))
size=$("$python" -c "import sys; sys.path.insert(0, '$repo'); from bench import small; print(len(small.load('$document')[0]))")
per_byte=$(awk -v n=$((total / calls)) -v size="$size" 'BEGIN {printf "%.2f", n / size}')
if [ "$operation" = simdjson ]; then
    echo "$operation $document: $((total / calls)) instructions per call, $per_byte per input byte"
else
    echo "$operation $document: $((total / calls)) instructions per call, $((own / calls)) in korvel's code," \
        "$per_byte per input byte"
fi
if [ -n "$cache" ]; then
    module=$(ls "$build"/korvel*.so | head -n 1)
    # Whole runs of N and 2N calls after the same start: their difference.
    for n in "$calls" $((2 * calls)); do
        PYTHONPATH="$build" PYTHONHASHSEED=0 valgrind --tool=callgrind --callgrind-out-file="$out/loop$n" \
            --cache-sim=yes --branch-sim=yes "$python" -c "$(script "$n")" \
            >/dev/null 2>"$out/log" || { grep -v '^==' "$out/log" >&2; exit 1; }
    done
    "$repo/.venv/3.13/bin/python" "$repo/bench/callgrind_figures.py" "$out/out" "$module" "$calls" \
        "$out/loop$calls" "$out/loop$((2 * calls))" "$calls"
fi
