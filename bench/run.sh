#!/usr/bin/env bash
# Runs the benchmark. For each interpreter asked for it makes (or reuses) the
# venv .venv/bench-NAME with the pinned peers, builds korvel into it, and
# measures everything in one process on that interpreter.
#
#   bench/run.sh [--python 3.13|3.13t|all] [--compare] [program options]
#
# Program options (bench/README.md): --docs a,b  --all  --rounds N
# --target-ms MS  --quick  --no-small  --small-repeats N  --publish
# --threads/--no-threads  --no-extras  --out DIR. "--compare" alone
# compares the last 3.13 and 3.13t results without measuring; "--python all"
# measures both and compares.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/common.sh
. "$repo/scripts/common.sh"

log() { printf '== %s\n' "$*" >&2; }

requirement_lines() {
    grep -v '^[[:space:]]*\(#\|$\)' "$1"
}

make_bench_venv() {
    local name=$1 venv=$2
    local py
    py=$(interpreter_python "$name")
    if [ ! -x "$py" ]; then
        echo "bench: no interpreter at $py; run scripts/setup.sh first" >&2
        return 1
    fi
    if [ ! -x "$venv/bin/python" ] || [ "$(readlink -f "$venv/bin/python")" != "$(readlink -f "$py")" ]; then
        log "creating venv $venv"
        rm -rf "$venv"
        new_venv "$py" "$venv"
    fi
    local stamp
    stamp=$(cat "$repo/bench/requirements/build.txt" "$repo/bench/requirements/peers.txt")
    if [ "$stamp" = "$(cat "$venv/.korvel-bench-requirements" 2>/dev/null)" ]; then
        return
    fi
    log "installing korvel's build tools and the peers into $venv"
    quietly "$venv/bin/python" -m pip install -q --only-binary=:all: -r "$repo/bench/requirements/build.txt"
    : >"$venv/.korvel-bench-missing"
    # All at once when every peer has a wheel, else one by one.
    if ! quietly "$venv/bin/python" -m pip install -q --only-binary=:all: -r "$repo/bench/requirements/peers.txt" \
        2>/dev/null; then
        local line
        while read -r line; do
            if ! quietly "$venv/bin/python" -m pip install -q --only-binary=:all: "$line" 2>/dev/null; then
                echo "$line" >>"$venv/.korvel-bench-missing"
            fi
        done < <(requirement_lines "$repo/bench/requirements/peers.txt")
    fi
    printf '%s' "$stamp" >"$venv/.korvel-bench-requirements"
}

report_missing() {
    local name=$1 venv=$2
    if [ -s "$venv/.korvel-bench-missing" ]; then
        log "left out on $name (no wheel): $(paste -sd ' ' "$venv/.korvel-bench-missing")"
    fi
}

build_korvel() {
    local name=$1 venv=$2
    log "building korvel for bench-$name"
    quietly "$venv/bin/python" -m pip install -q --no-build-isolation --no-deps \
        -Cbuild-dir="$repo/build/bench-$name" "$repo"
}

measure() {
    local name=$1 venv=$2
    shift 2
    local settings=()
    # The module asks for the global lock on import; the free-threaded
    # figures are taken with it forced off, as a free-threaded user runs it.
    [ "$name" = 3.13t ] && settings=(PYTHON_GIL=0)
    log "measuring on $name"
    (cd "$repo" && env "${settings[@]}" KORVEL_BENCH_BUILD_DIR="$repo/build/bench-$name" \
        "$venv/bin/python" -m bench --label "$name" --out "$repo/build/bench/$name" "$@")
}

compare() {
    (cd "$repo" && "$(interpreter_python 3.13)" -m bench compare \
        "$repo/build/bench/3.13/results.json" "$repo/build/bench/3.13t/results.json" \
        --out "$repo/build/bench/compare.md")
}

pythons=()
program_args=()
want_compare=0
while [ $# -gt 0 ]; do
    case $1 in
        --python) pythons+=("${2:?--python needs 3.13, 3.13t or all}"); shift ;;
        --python=*) pythons+=("${1#--python=}") ;;
        --compare) want_compare=1 ;;
        -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) program_args+=("$1") ;;
    esac
    shift
done
if [ ${#pythons[@]} -eq 0 ]; then
    if [ $want_compare = 1 ]; then
        compare
        exit
    fi
    pythons=(3.13)
fi
names=()
for p in "${pythons[@]}"; do
    case $p in
        all) names+=(3.13 3.13t) ;;
        3.13 | 3.13t) names+=("$p") ;;
        *) echo "bench: unknown interpreter $p (3.13, 3.13t or all)" >&2; exit 2 ;;
    esac
done

for name in "${names[@]}"; do
    venv=$repo/.venv/bench-$name
    make_bench_venv "$name" "$venv"
    report_missing "$name" "$venv"
    build_korvel "$name" "$venv"
    measure "$name" "$venv" "${program_args[@]}"
done
if [ $want_compare = 1 ] || [ ${#names[@]} -gt 1 ]; then
    compare
fi
