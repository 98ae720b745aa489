#!/usr/bin/env bash
# Runs every test on every supported interpreter:
#   3.13    the regular build
#   3.13t   the free-threaded build (the lock turns on at import), and again
#           with PYTHON_GIL=0 forcing it off
#   3.13d   the debug build, where the reference-count checks apply
# Extra arguments go to pytest. The module is rebuilt first when its
# sources changed.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/common.sh
. "$repo/scripts/common.sh"

for name in "${INTERPRETERS[@]}"; do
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
for name in "${INTERPRETERS[@]}"; do
    py=$(venv_dir "$name")/bin/python
    run "$name" "$py" -m pytest "$@"
    if [ "$name" = 3.13t ]; then
        run "$name PYTHON_GIL=0" env PYTHON_GIL=0 "$py" -m pytest "$@"
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    printf '\nFAILED on: %s\n' "${failed[*]}" >&2
    exit 1
fi
printf '\nall test runs passed\n'
