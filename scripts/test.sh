#!/usr/bin/env bash
# Runs every test on every supported interpreter and CPU:
#   3.13    the regular build
#   3.13t   the free-threaded build (the lock turns on at import), and again
#           with PYTHON_GIL=0 forcing it off
#   3.13d   the debug build, where the reference-count checks apply
#   3.13-asan, 3.13t-asan   the module built with AddressSanitizer and
#           UndefinedBehaviorSanitizer, on the regular and free-threaded builds
#   3.13-portable   the module built as for CPUs without SSE2 (the portable
#           paths, char unsigned as on AArch64)
#   3.13-sse2   the module built without the AVX2 paths that this CPU
#           would otherwise take: the SSE2 and scalar ones
#   3.14, 3.15   Debian's regular builds
#   wheels  the wheels and the sdist built (scripts/wheels.sh build), then
#           each x86-64 wheel and the sdist checked from a fresh venv, the
#           musllinux wheel in a venv of the musl 3.13 (3.13-musl)
#   aarch64, s390x   under emulation (scripts/emulated.sh): the AArch64
#           wheels, and a big-endian CPU; the musllinux AArch64 wheel on
#           the AArch64 musl 3.13 (aarch64 musl)
# It also runs the C++ tests of the internals (natively, and built for
# musl), each fuzz target for
# KORVEL_FUZZ_SECONDS (default 30), and the checks of the type stubs
# (scripts/check_types.sh). Extra arguments go to the pytest runs. The
# modules are rebuilt first where their sources changed.
#
# The runs ("legs") are independent, but for those that check what another
# builds: KORVEL_JOBS of them (default: one per core) run side by side, the
# longest first, each writing its output to build/test-logs/LEG.log. A leg's
# output is shown when it ends, whole if it failed; the summary at the end
# gives each leg's wall time, the CPU time of the whole run, and every leg
# that failed with its log.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/common.sh
. "$repo/scripts/common.sh"

for name in "${VENVS[@]}"; do
    if [ ! -x "$(venv_dir "$name")/bin/python" ]; then
        echo "test: no venv for $name; run scripts/setup.sh first" >&2
        exit 1
    fi
done
build_start=$SECONDS
"$repo/scripts/setup.sh" --build
build_seconds=$((SECONDS - build_start))

logs=$repo/build/test-logs
rm -rf "$logs"
mkdir -p "$logs"

names=()
commands=()
needs=()
# leg NAME COMMAND...: a run of its own, in the repo. It starts once the leg
# named by `after` (when set) has passed.
after=
leg() {
    names+=("$1")
    shift
    commands+=("$(printf '%q ' "$@")")
    needs+=("$after")
}

pytest_leg() {
    local label=$1 name=$2
    shift 2
    local settings=()
    # shellcheck disable=SC2207
    is_sanitized "$name" && settings=($(sanitizer_env "$name"))
    leg "$label" env "${settings[@]}" "$@" "$(venv_dir "$name")/bin/python" -m pytest -p no:cacheprovider "${pytest_args[@]}"
}

pytest_args=("$@")
# Roughly the longest first, so that the last leg to start is a short one.
leg "wheels and sdist: build" "$repo/scripts/wheels.sh" build
after="wheels and sdist: build"
leg "aarch64 (emulated)" "$repo/scripts/emulated.sh" aarch64 "${pytest_args[@]}"
for name in "${MUSL_INTERPRETERS[@]}"; do
    cpu=$(musl_cpu "$name")
    [ "$cpu" = x86_64 ] || leg "$cpu musl (emulated)" "$repo/scripts/emulated.sh" "$cpu-musl" "${pytest_args[@]}"
done
leg "s390x (emulated)" "$repo/scripts/emulated.sh" s390x "${pytest_args[@]}"
after=
for name in 3.13t-asan 3.13-asan; do
    pytest_leg "$name" "$name"
    [ "$(venv_interpreter "$name")" = 3.13t ] && pytest_leg "$name PYTHON_GIL=0" "$name" PYTHON_GIL=0
done
pytest_leg 3.13d 3.13d
# A bounded run of every fuzz target; scripts/fuzz.sh runs longer ones.
leg "fuzzing" "$repo/scripts/fuzz.sh" "${KORVEL_FUZZ_SECONDS:-30}"
for name in "${VENVS[@]}"; do
    is_sanitized "$name" || [ "$name" = 3.13d ] && continue
    pytest_leg "$name" "$name"
    [ "$(venv_interpreter "$name")" = 3.13t ] && pytest_leg "$name PYTHON_GIL=0" "$name" PYTHON_GIL=0
done
after="wheels and sdist: build"
for name in "${WHEEL_INTERPRETERS[@]}" "${MUSL_INTERPRETERS[@]}"; do
    is_musl "$name" && [ "$(musl_cpu "$name")" != x86_64 ] && continue
    leg "wheel for $name" "$repo/scripts/wheels.sh" check "$name"
done
leg "sdist" "$repo/scripts/wheels.sh" check-sdist
after=
leg "C++ internals" "$repo/scripts/cpp_tests.sh"
leg "C++ internals (musl)" "$repo/scripts/cpp_tests.sh" --musl
leg "type stubs" "$repo/scripts/check_types.sh"

jobs=${KORVEL_JOBS:-$(nproc)}
count=${#names[@]}
declare -A leg_of_pid=()
wall=()
failed=()

log_of() {
    echo "$logs/$(printf '%s' "${names[$1]}" | tr -c 'A-Za-z0-9.=+-' '_').log"
}

start_leg() {
    local i=$1 log
    log=$(log_of "$i")
    (
        cd "$repo"
        started=$(date +%s)
        status=0
        eval "${commands[$i]}" >"$log" 2>&1 || status=$?
        echo "$status $(($(date +%s) - started))" >"$log.status"
    ) &
    leg_of_pid[$!]=$i
}

end_leg() {
    local i=$1 log status seconds
    log=$(log_of "$i")
    read -r status seconds <"$log.status" || { status=1; seconds=0; }
    wall[i]=$seconds
    if [ "$status" = 0 ]; then
        state[i]=passed
        printf '\n==== %s: passed in %ss ====\n' "${names[$i]}" "$seconds"
        tail -n 3 "$log"
    else
        state[i]=failed
        failed+=("$i")
        printf '\n==== %s: FAILED (exit %s) in %ss; log %s ====\n' "${names[$i]}" "$status" "$seconds" "$log"
        tail -n 200 "$log"
    fi
}

# state: empty (waiting), running, passed or failed.
state=()
running=0
left=$count
# The next leg that may start: its `after` leg has passed. One whose
# `after` leg failed fails unrun.
next_leg() {
    local i need j
    for i in "${!names[@]}"; do
        [ -z "${state[$i]:-}" ] || continue
        need=${needs[$i]}
        if [ -z "$need" ]; then
            echo "$i"
            return
        fi
        for j in "${!names[@]}"; do
            [ "${names[$j]}" = "$need" ] || continue
            case ${state[$j]:-} in
                passed) echo "$i"; return ;;
                failed) echo "skip $i"; return ;;
            esac
        done
    done
}

while [ "$left" -gt 0 ]; do
    while [ $running -lt "$jobs" ]; do
        pick=$(next_leg)
        [ -n "$pick" ] || break
        if [ "${pick% *}" = skip ]; then
            i=${pick#skip }
            state[i]=failed
            wall[i]=0
            failed+=("$i")
            left=$((left - 1))
            printf '\n==== %s: not run, %s failed ====\n' "${names[$i]}" "${needs[$i]}"
            continue
        fi
        state[pick]=running
        start_leg "$pick"
        running=$((running + 1))
    done
    [ "$left" -gt 0 ] || break
    if [ $running -eq 0 ]; then
        echo "test: no leg can start; is an \`after' leg misnamed?" >&2
        exit 1
    fi
    done_pid=
    wait -n -p done_pid || true
    [ -n "$done_pid" ] || continue
    end_leg "${leg_of_pid[$done_pid]}"
    running=$((running - 1))
    left=$((left - 1))
done

# The CPU time of every process this run waited for, the builds included
# (\`times' in this shell: a command substitution would be a new process,
# which has waited for none).
times >"$logs/times"
cpu=$(tail -n 1 "$logs/times")
cpu_user=${cpu% *}
cpu_sys=${cpu#* }
printf '\n==== wall time per leg ====\n'
printf '%6ss  %s\n' "$build_seconds" "module builds (setup.sh --build)"
for i in "${!names[@]}"; do
    printf '%6ss  %s\n' "${wall[$i]:-?}" "${names[$i]}"
done
printf 'whole run: %ss wall, CPU %s user + %s sys, %s legs at a time\n' "$SECONDS" "$cpu_user" "$cpu_sys" "$jobs"

if [ ${#failed[@]} -ne 0 ]; then
    printf '\nFAILED on:\n' >&2
    for i in "${failed[@]}"; do
        printf '  %s (log: %s)\n' "${names[$i]}" "$(log_of "$i")" >&2
    done
    exit 1
fi
printf '\nall test runs passed\n'
