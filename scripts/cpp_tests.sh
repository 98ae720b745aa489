#!/usr/bin/env bash
# Builds and runs the C++ tests of the module's pure internals under
# AddressSanitizer and UndefinedBehaviorSanitizer, once with the SIMD paths
# (SSE2, and AVX2 where this CPU has it: each vector path is checked
# against its scalar twin) and once as on CPUs without them: the portable
# paths, with char unsigned (as on AArch64).
#
#   scripts/cpp_tests.sh [--target s390x|aarch64 | --musl]
#
# With --target, the tests are built for that CPU by Debian's cross
# compiler (g++-s390x-linux-gnu or g++-aarch64-linux-gnu) and run under its
# emulator (qemu-user-static): s390x is big-endian, so words loaded from
# bytes are checked on both byte orders. One build each (the NEON paths on
# AArch64, the portable ones on s390x, both with an unsigned char). AArch64
# runs them under both sanitizers, linked against the cross compiler's
# runtime (LeakSanitizer cannot run under the emulator); s390x, statically,
# under UndefinedBehaviorSanitizer only: AddressSanitizer cannot reserve its
# shadow memory under qemu-s390x, and the native portable build already
# runs the same code under it.
#
# With --musl, they are built for musl on x86-64 by zig's C++ compiler (the
# compiler of the musl wheels), statically, in both variants, under
# UndefinedBehaviorSanitizer (AddressSanitizer has no musl runtime).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/common.sh
. "$repo/scripts/common.sh"
usage="usage: $0 [--target s390x|aarch64 | --musl]"
target=
case "${1:-}" in
    "") ;;
    --target)
        target=${2:-}
        case $target in
            s390x | aarch64) ;;
            *) echo "$usage" >&2; exit 2 ;;
        esac
        ;;
    --musl) ;;
    *) echo "$usage" >&2; exit 2 ;;
esac

if [ -n "$target" ]; then
    out=$repo/build/cpp-tests-$target
    mkdir -p "$out"
    cxx=$target-linux-gnu-g++
    emulator=(qemu-$target-static)
    # AArch64 with pointer authentication computed the fast way: much
    # quicker to emulate.
    [ "$target" = aarch64 ] && emulator+=(-cpu max,pauth-impdef=on)
    for tool in "$cxx" "${emulator[0]}"; do
        command -v "$tool" >/dev/null ||
            { echo "$tool is missing: apt-get install g++-$target-linux-gnu qemu-user-static" >&2; exit 2; }
    done
    # -static takes UBSan's runtime statically too (-static-libubsan would
    # link the C library dynamically again).
    flags=(-static -fsanitize=undefined)
    if [ "$target" = aarch64 ]; then
        flags=(-fsanitize=address,undefined)
        emulator+=(-L "/usr/$(target_triplet "$target")")
    fi
    status=0
    for test in "$repo"/tests/cpp/*_test.cpp "$repo"/tests/cpp/numbers/*_test.cpp; do
        name=$(basename "$test" .cpp)
        "$cxx" -std=c++20 -O1 -g "${flags[@]}" -fno-sanitize-recover=all -I"$repo/src" "$test" -o "$out/$name"
        printf '%s (%s): ' "$name" "$target"
        ASAN_OPTIONS=detect_leaks=0 "${emulator[@]}" "$out/$name" || status=1
    done
    exit $status
fi

out=$repo/build/cpp-tests
cxx=(${CXX_SANITIZE:-clang++-19})
sanitizers=address,undefined
label=
if [ "${1:-}" = --musl ]; then
    out=$repo/build/cpp-tests-musl
    # shellcheck disable=SC2207
    cxx=($(zig_command) c++ -target x86_64-linux-musl)
    sanitizers=undefined
    label="musl, "
fi
mkdir -p "$out"
status=0
for test in "$repo"/tests/cpp/*_test.cpp "$repo"/tests/cpp/numbers/*_test.cpp; do
    name=$(basename "$test" .cpp)
    for variant in simd portable; do
        flags=()
        [ $variant = portable ] && flags+=(-DKORVEL_PORTABLE -funsigned-char)
        "${cxx[@]}" -std=c++20 -O1 -g -fsanitize=$sanitizers -fno-sanitize-recover=all \
            "${flags[@]}" -I"$repo/src" "$test" -o "$out/$name-$variant"
        printf '%s (%s%s): ' "$name" "$label" "$variant"
        "$out/$name-$variant" || status=1
    done
done
exit $status
