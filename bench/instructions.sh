#!/usr/bin/env bash
# Counts the instructions one call takes on a corpus document or a small
# value under callgrind: a figure that does not move with the machine's load,
# for comparing two builds of the module.
#
#   bench/instructions.sh OPERATION DOCUMENT [CALLS]
#
# OPERATION: loadb, loads, dumpb, dumps or validate; DOCUMENT: a name from
# ../shared/corpus without .json, or a small value of bench/small.py (none,
# one, empty_list, tiny_dict, event, status...). Uses the regular
# interpreter's venv and the unstripped module of its build directory (or of
# the build directory KORVEL_BUILD names, to compare another build); prints
# instructions per call, in total and in korvel's own code (the call only:
# freeing the result afterwards is not counted).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
operation=$1 document=$2 calls=${3:-10}
case $operation in
    loadb | loads | dumpb | dumps) entry="*${operation}_entry*" ;;
    validate) entry="*fragment_new*" ;;
    *) echo "unknown operation $operation" >&2; exit 2 ;;
esac
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
script="
import sys, korvel
sys.path.insert(0, '$repo')
from bench import small
data, value = small.load('$document')
text = data.decode()
call = {'loadb': lambda: korvel.loadb(data), 'loads': lambda: korvel.loads(text),
        'dumpb': lambda: korvel.dumpb(value), 'dumps': lambda: korvel.dumps(value),
        'validate': lambda: korvel.Fragment(data)}['$operation']
for _ in range($calls + 1):
    call()
"
PYTHONPATH="${KORVEL_BUILD:-$repo/build/3.13}" valgrind --tool=callgrind --callgrind-out-file="$out/out" \
    --toggle-collect="$entry" "$repo/.venv/3.13/bin/python" -c "$script" >/dev/null 2>"$out/log" ||
    { grep -v '^==' "$out/log" >&2; exit 1; }
total=$(callgrind_annotate "$out/out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
own=$(callgrind_annotate "$out/out" 2>/dev/null | awk '/korvel::/ && !/=>/ {gsub(",", "", $1); sum += $1} END {printf "%d", sum}')
calls=$((calls + 1))
echo "$operation $document: $((total / calls)) instructions per call, $((own / calls)) in korvel's code"
