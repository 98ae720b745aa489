#!/usr/bin/env bash
# The tests on other CPUs, under qemu's user-mode emulation, with Debian's
# own CPython for each (the roots that scripts/setup.sh unpacks):
#
#   scripts/emulated.sh aarch64 [pytest arguments]
#       the AArch64 wheel for 3.13 from dist/ (scripts/wheels.sh build),
#       installed as pip installs it for that CPU: the whole pytest suite;
#       the 3.14 and 3.15 wheels: the suite's module-level checks; and the
#       C++ tests of the internals
#   scripts/emulated.sh aarch64-musl [pytest arguments]
#       the musllinux AArch64 wheel for 3.13, installed the same way for a
#       CPython 3.13 built for AArch64 musl (scripts/setup.sh): the whole
#       pytest suite
#   scripts/emulated.sh s390x [pytest arguments]
#       a big-endian CPU: the module built from the sdist in dist/ with
#       Debian's cross compiler, installed the same way: the whole pytest
#       suite, and the C++ tests (UndefinedBehaviorSanitizer only: under
#       this emulation AddressSanitizer cannot reserve its memory)
#
# Everything runs tens of times slower than on the machine: the heaviest
# tests do a tenth of their work (KORVEL_TEST_SCALE, tests/conftest.py: fewer
# property examples, leak-check calls and hostile sizes; every test still
# runs every path). numpy has no wheel for s390x: there it comes from Debian,
# in the root.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/common.sh
. "$repo/scripts/common.sh"

log() { printf '== [%4ds] %s\n' "$SECONDS" "$*" >&2; }

cpu=${1:?which CPU: aarch64, aarch64-musl or s390x}
shift
# The C library's wheels: manylinux, or musllinux for CPU-musl.
libc=glibc
if [ "${cpu%-musl}" != "$cpu" ]; then
    libc=musl
    cpu=${cpu%-musl}
fi
pytest_args=("$@")
dist=$repo/dist
work=$repo/build/emulated/$cpu-$libc
tools=$(venv_dir "$TOOLS_VENV")/bin

# install NAME SITE FILE REQUIREMENT...: FILE (a wheel for CPU) and the test
# requirements into SITE, as pip installs them for interpreter NAME on that
# CPU, then compiled ahead by the machine's interpreter of that version.
install() {
    local name=$1 site=$2 file=$3
    shift 3
    local abi=cp${name//./}
    local target=(--target "$site" --only-binary=:all: --python-version "$name" --implementation cp --abi "$abi")
    local platform platforms=(manylinux_2_17 manylinux_2_28 manylinux_2_34 linux)
    [ $libc = musl ] && platforms=(musllinux_1_2 musllinux_1_1)
    for platform in "${platforms[@]}"; do
        target+=(--platform "${platform}_$cpu")
    done
    rm -rf "$site"
    quietly "$tools/python" -m pip install -q "${target[@]}" --no-deps "$file"
    quietly "$tools/python" -m pip install -q "${target[@]}" "$@"
    quietly "$(interpreter_python "$name")" -m compileall -q -j0 "$site"
}

# requirements NAME: the test requirements for interpreter NAME on this CPU,
# their markers read for that interpreter (pip reads them for the one it
# runs on), numpy left out where PyPI has no wheel for the CPU.
requirements() {
    "$tools/python" - "$repo/requirements/test.txt" "$1" "$cpu" <<'PY'
import sys
from packaging.requirements import Requirement

path, version, cpu = sys.argv[1:]
for line in open(path):
    line = line.split("#", 1)[0].strip()
    if not line:
        continue
    requirement = Requirement(line)
    if requirement.marker and not requirement.marker.evaluate({"python_version": version, "platform_machine": cpu}):
        continue
    if requirement.name == "numpy" and cpu != "aarch64":
        continue
    requirement.marker = None
    print(requirement)
PY
}

# run_suite NAME SITE TESTS...: the tests (files or folders) on the
# emulated interpreter NAME, against the module in SITE, away from the repo.
run_suite() {
    local name=$1 site=$2
    shift 2
    local python run=$work/run-$name
    python=$(target_python "$name-$cpu")
    [ $libc = musl ] && python=$KORVEL_PYTHONS/$name-musl-$cpu/bin/python$name-emulated
    mkdir -p "$run"
    (
        cd "$run"
        PYTHONPATH=$site "$python" -c "
import pathlib, sys, warnings
with warnings.catch_warnings():
    warnings.simplefilter('ignore', RuntimeWarning)
    import korvel
assert pathlib.Path(korvel.__file__).parent == pathlib.Path('$site'), korvel.__file__
print('korvel from', korvel.__file__, 'on', sys.implementation.cache_tag, sys.byteorder + '-endian')
"
        env PYTHONPATH="$site" KORVEL_TEST_SCALE=0.1 PYTHONDONTWRITEBYTECODE=1 \
            KORVEL_SCRIPT_PYTHON="$(interpreter_python "$name")" \
            "$python" -m pytest -q -p no:cacheprovider --import-mode=append "${pytest_args[@]}" "$@"
    )
}

wheel_of() {
    local name=$1 tag platform=manylinux
    tag=cp${name//./}
    [ $libc = musl ] && platform=musllinux
    ls "$dist"/korvel-*-"$tag"-"$tag"-*"$platform"*"$cpu".whl
}

mkdir -p "$work"
status=0
if [ $libc = musl ]; then
    readarray -t needed < <(requirements 3.13)
    install 3.13 "$work/site-3.13" "$(wheel_of 3.13)" "${needed[@]}"
    log "the suite on 3.13 for $cpu musl, with the musllinux wheel"
    run_suite 3.13 "$work/site-3.13" "$repo/tests" || status=1
    exit $status
fi
case $cpu in
    aarch64)
        readarray -t needed < <(requirements 3.13)
        install 3.13 "$work/site-3.13" "$(wheel_of 3.13)" "${needed[@]}"
        log "the suite on 3.13 for aarch64, with the 3.13 wheel"
        run_suite 3.13 "$work/site-3.13" "$repo/tests" || status=1
        for name in 3.14 3.15; do
            readarray -t needed < <(requirements "$name")
            install "$name" "$work/site-$name" "$(wheel_of "$name")" "${needed[@]}"
            log "the module-level checks on $name for aarch64, with the $name wheel"
            run_suite "$name" "$work/site-$name" "$repo/tests/test_module.py" || status=1
        done
        ;;
    s390x)
        log "building the module for s390x from the sdist"
        wheel_from_sdist s390x 3.13 "$(ls "$dist"/korvel-*.tar.gz)" s390x-linux-gnu-g++ \
            "$work/wheel" "$work/build"
        readarray -t needed < <(requirements 3.13)
        install 3.13 "$work/site-3.13" "$(ls "$work"/wheel/korvel-*.whl)" "${needed[@]}"
        log "the suite on 3.13 for s390x"
        run_suite 3.13 "$work/site-3.13" "$repo/tests" || status=1
        ;;
    *)
        echo "emulated: no root for $cpu" >&2
        exit 2
        ;;
esac
log "the C++ tests for $cpu"
"$repo/scripts/cpp_tests.sh" --target "$cpu" || status=1
exit $status
