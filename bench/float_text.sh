#!/usr/bin/env bash
# Builds bench/float_text_bench.cpp with the module's optimisation flags
# (-O3, the default x86-64 target) and prints its time per float over
# canada.json's doubles, then the instructions per float under callgrind.
#
#   bench/float_text.sh [SOURCE_DIR]     SOURCE_DIR: another checkout's src/
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
src=${1:-$repo/src}
corpus=$repo/../shared/corpus/canada.json
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"${CXX:-g++}" -std=c++20 -O3 -I"$src" "$repo/bench/float_text_bench.cpp" -o "$out/bench"
"$out/bench" "$corpus"
valgrind --tool=callgrind --callgrind-out-file="$out/callgrind" --toggle-collect='format_all*' \
    "$out/bench" "$corpus" 1 >/dev/null 2>&1
floats=$("$out/bench" "$corpus" 1 | awk '{print $1}')
total=$(callgrind_annotate "$out/callgrind" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}')
echo "$((total / floats)) instructions per float"
