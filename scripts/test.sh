#!/usr/bin/env bash
# Runs every test on every supported interpreter:
#   3.13    the regular build
#   3.13t   the free-threaded build (the lock turns on at import), and again
#           with PYTHON_GIL=0 forcing it off
#   3.13d   the debug build, where the reference-count checks apply
#   3.13-asan, 3.13t-asan   the module built with AddressSanitizer and
#           UndefinedBehaviorSanitizer, on the regular and free-threaded builds
#   3.13-portable   the module built as for CPUs without SSE2 (the portable
#           paths, char unsigned as on AArch64)
#   3.14, 3.15   Debian's regular builds
# It also runs the C++ tests of the internals, each fuzz target for
# KORVEL_FUZZ_SECONDS (default 30), the checks of the type stubs
# (scripts/check_types.sh), and last builds the wheels and the sdist and
# tests each from a fresh venv (scripts/wheels.sh). Extra arguments go to
# the pytest runs on the venvs. The module is rebuilt first when its
# sources changed.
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
"$repo/scripts/setup.sh" --build

failed=()
run() {
    local label=$1; shift
    printf '\n==== %s ====\n' "$label"
    if ! (cd "$repo" && "$@"); then failed+=("$label"); fi
}

run "C++ internals" "$repo/scripts/cpp_tests.sh"
# A bounded run of every fuzz target; scripts/fuzz.sh runs longer ones.
run "fuzzing" "$repo/scripts/fuzz.sh" "${KORVEL_FUZZ_SECONDS:-30}"
for name in "${VENVS[@]}"; do
    py=$(venv_dir "$name")/bin/python
    settings=()
    # shellcheck disable=SC2207
    is_sanitized "$name" && settings=($(sanitizer_env "$name"))
    run "$name" env "${settings[@]}" "$py" -m pytest -p no:cacheprovider "$@"
    if [ "$(venv_interpreter "$name")" = 3.13t ]; then
        run "$name PYTHON_GIL=0" env "${settings[@]}" PYTHON_GIL=0 "$py" -m pytest -p no:cacheprovider "$@"
    fi
done

run "type stubs" "$repo/scripts/check_types.sh"
run "wheels and sdist" "$repo/scripts/wheels.sh"

if [ ${#failed[@]} -ne 0 ]; then
    printf '\nFAILED on: %s\n' "${failed[*]}" >&2
    exit 1
fi
printf '\nall test runs passed\n'
