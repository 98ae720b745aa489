# Shared settings of the setup and test scripts (sourced, not run).

# Where the interpreters are built; outside the repo so that every clone
# reuses them.
KORVEL_PYTHONS=${KORVEL_PYTHONS:-/opt/korvel-python}
# The Debian suite whose python3.13 source package the interpreters come from.
SOURCE_SUITE=trixie
# 3.13: the regular build; 3.13t: free-threaded; 3.13d: regular with
# --with-pydebug, for reference-count checks.
INTERPRETERS=(3.13 3.13t 3.13d)
# One venv per entry: the three interpreters; the regular and the
# free-threaded one again with the module built under AddressSanitizer and
# UndefinedBehaviorSanitizer (-asan); and the regular one with the module
# built as for CPUs without SSE2, char unsigned (-portable).
VENVS=(3.13 3.13t 3.13d 3.13-asan 3.13t-asan 3.13-portable)

configure_flags() {
    case $1 in
        3.13) echo "" ;;
        3.13t) echo "--disable-gil" ;;
        3.13d) echo "--with-pydebug" ;;
        *) echo "unknown interpreter $1" >&2; return 1 ;;
    esac
}

# The interpreter of a venv entry.
venv_interpreter() {
    local name=${1%-asan}
    echo "${name%-portable}"
}

is_portable() {
    [ "${1%-portable}" != "$1" ]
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
