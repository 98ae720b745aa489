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

# The regular 3.13, embedded: Debian's, in its root. Its libraries need the
# root's newer C library, so the fuzzer runs on the root's loader and finds
# them (and that C library) there first, through DT_RPATH, which unlike
# RUNPATH also serves the libraries they load.
python=$(interpreter_python 3.13)
home=${python%/bin/*}
config=$python-config
libdir=$home/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
loader=$(ls "$libdir"/ld-linux*.so.* | head -n 1)
out=$repo/build/fuzz
mkdir -p "$out"

# shellcheck disable=SC2207
flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -I"$repo/src" $("$config" --includes))

# The module's objects, instrumented for coverage, compiled once for every
# target and in parallel; all of them again when a source, a header or this
# script is newer than the oldest.
build_objects() {
    local objects=$out/objects
    mkdir -p "$objects"
    local oldest
    oldest=$(ls -tr "$objects"/*.o 2>/dev/null | head -n 1) || true
    if [ -n "$oldest" ] && [ -z "$(find "$repo/src" "$0" -newer "$oldest" -type f | head -n 1)" ]; then
        return
    fi
    echo "== building the module's objects" >&2
    rm -f "$objects"/*.o
    local file
    for file in $(cd "$repo/src" && find . -name '*.cpp' | sort); do
        file=${file#./}
        printf '%s\0%s\0' "$repo/src/$file" "$objects/${file//\//_}.o"
    done | xargs -0 -n 2 -P "$(nproc)" bash -c \
        'exec clang++-19 "${@:1:$#-2}" -c "${@: -2:1}" -o "${@: -1}"' _ "${flags[@]}" -fsanitize=fuzzer-no-link
}

build_target() {
    local target=$1 binary=$out/$1_fuzzer
    # Rebuild only when an object, a fuzz source or this script changed.
    if [ -x "$binary" ] && [ -z "$(find "$out/objects" "$repo/fuzz" "$0" -newer "$binary" -type f | head -n 1)" ]; then
        return
    fi
    echo "== building $target fuzzer" >&2
    clang++-19 "${flags[@]}" -fsanitize=fuzzer "$repo/fuzz/${target}_fuzzer.cpp" "$out"/objects/*.o -o "$binary" \
        "$libdir/libpython3.13.so.1.0" -Wl,--allow-shlib-undefined -Wl,--disable-new-dtags -Wl,-rpath,"$libdir" \
        -Wl,--dynamic-linker="$loader" -lm -ldl -lpthread -lutil -rdynamic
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
build_objects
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
        KORVEL_FUZZ_HOME="$home" KORVEL_FUZZ_DIR="$repo/fuzz" \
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
