#!/usr/bin/env bash
# Coverage-guided fuzzing of the module with libFuzzer, the interpreter
# embedded in the fuzzer and korvel built in with AddressSanitizer and
# UndefinedBehaviorSanitizer. fuzz/invariants.py says what must hold.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS is the run time per target (default 60); TARGETs are the
# fuzz/*_fuzzer.cpp names without the suffix (default: all). The working
# corpus of each target is kept in build/fuzz/corpus-TARGET and grows
# from run to run; findings are written to build/fuzz/findings-TARGET.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/common.sh
. "$repo/scripts/common.sh"

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for file in "$repo"/fuzz/*_fuzzer.cpp; do
        name=$(basename "$file" .cpp)
        targets+=("${name%_fuzzer}")
    done
fi

prefix=$KORVEL_PYTHONS/3.13
config=$prefix/bin/python3.13-config
out=$repo/build/fuzz
mkdir -p "$out"

build_target() {
    local target=$1 binary=$out/$1_fuzzer
    local sources=("$repo/fuzz/${target}_fuzzer.cpp")
    while IFS= read -r file; do sources+=("$file"); done < <(find "$repo/src" -name '*.cpp' | sort)
    # Rebuild only when a source or this script changed.
    if [ -x "$binary" ] && [ -z "$(find "$repo/src" "$repo/fuzz" "$0" -newer "$binary" -type f | head -n 1)" ]; then
        return
    fi
    echo "== building $target fuzzer" >&2
    # shellcheck disable=SC2046
    clang++-19 -std=c++20 -g -O1 -fno-omit-frame-pointer \
        -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -I"$repo/src" $("$config" --includes) \
        "${sources[@]}" -o "$binary" \
        $("$config" --ldflags --embed) -lpthread -lutil -rdynamic
}

seed_corpus() {
    local corpus=$1
    [ -n "$(ls -A "$corpus" 2>/dev/null)" ] && return
    mkdir -p "$corpus"
    local shared=$repo/../shared
    if [ -d "$shared/conformance/JSONTestSuite/test_parsing" ]; then
        cp "$shared"/conformance/JSONTestSuite/test_parsing/*.json "$corpus"/
    fi
    if [ -d "$shared/corpus" ]; then
        local file
        for file in "$shared"/corpus/*.json; do
            head -c 4096 "$file" >"$corpus/head-$(basename "$file")"
        done
        cp "$shared/corpus/github_events.json" "$corpus"/
    fi
    printf '[1, {"a": "b"}, 2.5, null]' >"$corpus/seed.json"
}

status=0
for target in "${targets[@]}"; do
    build_target "$target"
    corpus=$out/corpus-$target
    findings=$out/findings-$target
    seed_corpus "$corpus"
    mkdir -p "$findings"
    echo "== fuzzing $target for ${seconds}s" >&2
    if ! env ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer \
        KORVEL_FUZZ_HOME="$prefix" KORVEL_FUZZ_DIR="$repo/fuzz" \
        "$out/${target}_fuzzer" "$corpus" -max_total_time="$seconds" -max_len=16384 \
        -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$findings/" -print_final_stats=1 \
        >"$out/$target.log" 2>&1; then
        status=1
        tail -n 60 "$out/$target.log" >&2
        echo "== $target fuzzer found a problem; inputs in $findings" >&2
    else
        grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$out/$target.log" >&2 || true
    fi
done
exit $status
