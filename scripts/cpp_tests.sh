#!/usr/bin/env bash
# Builds and runs the C++ tests of the module's pure internals under
# AddressSanitizer and UndefinedBehaviorSanitizer, once with the SIMD paths
# and once as on CPUs without them: the portable paths, with char unsigned
# (as on AArch64).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
out=$repo/build/cpp-tests
mkdir -p "$out"
cxx=${CXX_SANITIZE:-clang++-19}
status=0
for test in "$repo"/tests/cpp/*_test.cpp; do
    name=$(basename "$test" .cpp)
    for variant in simd portable; do
        flags=()
        [ $variant = portable ] && flags+=(-DKORVEL_PORTABLE -funsigned-char)
        "$cxx" -std=c++20 -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all \
            "${flags[@]}" -I"$repo/src" "$test" -o "$out/$name-$variant"
        printf '%s (%s): ' "$name" "$variant"
        "$out/$name-$variant" || status=1
    done
done
exit $status
