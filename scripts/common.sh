# Shared settings of the setup and test scripts (sourced, not run).

# Where the interpreters are built; outside the repo so that every clone
# reuses them.
KORVEL_PYTHONS=${KORVEL_PYTHONS:-/opt/korvel-python}
# The Debian suite whose python3.13 source package gives the free-threaded
# 3.13, the one interpreter here of which Debian ships no binary.
SOURCE_SUITE=trixie
# The others come unpacked from Debian's binary packages, each into a root
# of its own: the regular 3.13 and its debug build (--with-pydebug, for
# reference-count checks) from the suite the source comes from, 3.14 and
# 3.15 from a newer one. Regular builds only: Debian has no free-threaded
# binaries.
declare -A UNPACKED_SUITE=([3.13]=trixie [3.13d]=trixie [3.14]=forky [3.15]=forky)
UNPACKED_INTERPRETERS=(3.13 3.13d 3.14 3.15)
# Other CPUs, tested under qemu's user-mode emulation with Debian's own
# CPython for that CPU, each unpacked into a root of its own
# (VERSION-CPU=SUITE): AArch64 for its wheels, and s390x, a big-endian CPU.
declare -A TARGET_SUITE=([3.13-aarch64]=trixie [3.14-aarch64]=forky [3.15-aarch64]=forky [3.13-s390x]=trixie)
TARGET_ROOTS=(3.13-aarch64 3.14-aarch64 3.15-aarch64 3.13-s390x)
# Packages a root takes beyond the interpreter: numpy for s390x, which has
# no wheel on PyPI (the tests' numpy comes from PyPI elsewhere).
declare -A TARGET_EXTRA=([3.13-s390x]="python3-numpy python3-numpy-dev libblas3 liblapack3 libgfortran5")

# One venv per entry: the interpreters; the regular and the free-threaded
# 3.13 again with the module built under AddressSanitizer and
# UndefinedBehaviorSanitizer (-asan); and the regular 3.13 with the module
# built as for CPUs without SSE2, char unsigned (-portable), and as for
# x86-64 CPUs without AVX2: the SSE2 and scalar paths alone (-sse2).
VENVS=(3.13 3.13t 3.13d 3.13-asan 3.13t-asan 3.13-portable 3.13-sse2 3.14 3.15)
# The venv that also holds the type checker and the packaging tools.
TOOLS_VENV=3.13
# The musl interpreters: CPython 3.13 built from the same source by zig's C
# compiler (the ziglang package of the tools venv) for musl on x86-64
# (3.13-musl) and, cross-compiled, on AArch64 (3.13-musl-aarch64, run under
# qemu), each run by the musl of MUSL_SUITE unpacked beside it: 1.2.5, whose
# loader applies the DT_RELR relocations of PyPI's musllinux wheels
# (bookworm's 1.2.3 does not).
MUSL_SUITE=trixie
MUSL_INTERPRETERS=(3.13-musl 3.13-musl-aarch64)
# The interpreters that wheels are built for.
WHEEL_INTERPRETERS=(3.13 3.13t 3.14 3.15)
# The interpreters that AArch64 wheels are built for: those Debian has for
# AArch64 (no free-threaded one).
AARCH64_WHEEL_INTERPRETERS=(3.13 3.14 3.15)

# The interpreter of a venv entry.
venv_interpreter() {
    local name=${1%-asan}
    name=${name%-sse2}
    echo "${name%-portable}"
}

# The executable of an interpreter: a built one has its own prefix, an
# unpacked one keeps Debian's layout under its root (python3.13d is the
# debug build's name there too).
interpreter_python() {
    case $1 in
        3.13t | 3.13-musl) echo "$KORVEL_PYTHONS/$1/bin/python3.13" ;;
        *) echo "$KORVEL_PYTHONS/$1/usr/bin/python$1" ;;
    esac
}

# new_venv INTERPRETER DIR: a venv with pip. Debian's ensurepip looks for
# its wheels outside an unpacked root, so there pip comes from the root's
# own wheel.
new_venv() {
    local py=$1 venv=$2 wheel
    case $py in
        */usr/bin/*)
            "$py" -m venv --without-pip "$venv"
            wheel=$(ls "${py%/usr/bin/*}"/usr/share/python-wheels/pip-*.whl | head -n 1)
            quietly "$venv/bin/python" "$wheel/pip" install -q --no-index "$wheel"
            ;;
        *) "$py" -m venv "$venv" ;;
    esac
}

is_musl() {
    [ "${1#*-musl}" != "$1" ]
}

# The CPU of a musl interpreter: 3.13-musl-CPU, or x86-64.
musl_cpu() {
    case $1 in
        *-musl-*) echo "${1##*-}" ;;
        *) echo x86_64 ;;
    esac
}

# zig, from the tools venv: the wheels' compiler, and the musl interpreters'.
zig_command() {
    echo "$(venv_dir "$TOOLS_VENV")/bin/python -m ziglang"
}

# The CPU of a target root, Debian's name for it, and its multiarch triplet.
target_cpu() {
    echo "${1#*-}"
}

debian_arch() {
    case $1 in
        aarch64) echo arm64 ;;
        *) echo "$1" ;;
    esac
}

target_triplet() {
    echo "$1-linux-gnu"
}

# The emulated interpreter of a target root: a wrapper beside the real one.
target_python() {
    echo "$KORVEL_PYTHONS/$1/usr/bin/python${1%-*}-emulated"
}

# wheel_from_sdist CPU NAME SDIST CXX OUT BUILD: builds the wheel of SDIST
# for interpreter NAME on CPU with the C++ compiler CXX into OUT, CMake
# working in BUILD. pip runs on the machine's interpreter of NAME's version,
# which gives the wheel its interpreter and ABI tags; for another CPU or a
# musl interpreter, the headers and the extension suffix come from the root
# of NAME (TARGET_ROOTS, MUSL_INTERPRETERS), and the platform tag is set for
# its CPU (auditwheel then names the C library).
wheel_from_sdist() {
    local cpu=$1 name=$2 sdist=$3 cxx=$4 out=$5 build=$6
    local settings=(CXX="$cxx" KORVEL_SANITIZE=OFF KORVEL_PORTABLE=OFF KORVEL_NO_AVX2=OFF) defines=()
    local version=${name%%-*} include= config=
    if is_musl "$name"; then
        include=$KORVEL_PYTHONS/$name/include/python$version
        config=$KORVEL_PYTHONS/$name/lib/python$version
    elif [ "$cpu" != "$(uname -m)" ]; then
        include=$KORVEL_PYTHONS/$name-$cpu/usr/include/python$name
        config=$KORVEL_PYTHONS/$name-$cpu/usr/lib/python$name
    fi
    if [ -n "$include" ]; then
        local suffix
        suffix=$(sed -n "s/^EXT_SUFFIX=[[:space:]]*//p" "$config"/config-*/Makefile)
        settings+=(SETUPTOOLS_EXT_SUFFIX="$suffix" _PYTHON_HOST_PLATFORM="linux-$cpu")
        defines=(-Ccmake.define.CMAKE_SYSTEM_NAME=Linux -Ccmake.define.CMAKE_SYSTEM_PROCESSOR="$cpu"
            -Ccmake.define.KORVEL_PYTHON_INCLUDE_DIR="$include")
    fi
    rm -rf "$out"
    quietly env "${settings[@]}" "$(venv_dir "$version")/bin/python" -m pip wheel -q --no-build-isolation \
        --no-deps -Cbuild-dir="$build" "${defines[@]}" -w "$out" "$sdist"
}

is_portable() {
    [ "${1%-portable}" != "$1" ]
}

is_sse2_only() {
    [ "${1%-sse2}" != "$1" ]
}

is_sanitized() {
    [ "${1%-asan}" != "$1" ]
}

venv_dir() {
    echo "$repo/.venv/$1"
}

# The environment a sanitized module runs in: the uninstrumented
# interpreter gets the runtime preloaded, and PyMem goes to malloc so that
# the sanitizer sees every block. The free-threaded build only allocates
# with mimalloc; there its debug hooks guard the ends of every block.
sanitizer_env() {
    local runtime allocator=malloc
    [ "$(venv_interpreter "$1")" = 3.13t ] && allocator=mimalloc_debug
    runtime=$(clang-19 -print-file-name=libclang_rt.asan-x86_64.so)
    echo "LD_PRELOAD=$runtime" \
        "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1" \
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1" \
        "ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-19/bin/llvm-symbolizer" \
        "PYTHONMALLOC=$allocator"
}

# Keeps a command's output back unless it fails (pip is chatty about the
# machine's extra package indexes).
quietly() {
    local out
    out=$(mktemp)
    if ! "$@" >"$out" 2>&1; then
        cat "$out" >&2
        rm -f "$out"
        return 1
    fi
    rm -f "$out"
}
