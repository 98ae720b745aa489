#!/usr/bin/env bash
# Sets up everything korvel needs on a fresh Debian machine: system packages,
# the CPython interpreters it is tested on (built from Debian's python3.13
# source package into $KORVEL_PYTHONS, reused when already there), one
# virtual environment per interpreter with the test dependencies, and the
# module built into each of them.
#
#   scripts/setup.sh            everything
#   scripts/setup.sh --build    only rebuild the module into the existing venvs
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/common.sh
. "$repo/scripts/common.sh"

log() { printf '== [%4ds] %s\n' "$SECONDS" "$*" >&2; }

as_root() {
    if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi
}

system_packages=(
    build-essential dpkg-dev pkg-config patch xz-utils
    # CPython's own build dependencies (ssl for pip, the rest for the stdlib)
    libssl-dev zlib1g-dev libffi-dev libbz2-dev liblzma-dev libsqlite3-dev
    libreadline-dev libncurses-dev uuid-dev libgdbm-dev libexpat1-dev
    # sanitizers and fuzzing
    clang-19 libclang-rt-19-dev llvm-19
)

install_system_packages() {
    local missing=()
    for p in "${system_packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    if [ ${#missing[@]} -eq 0 ]; then
        log "system packages present"
        return
    fi
    log "installing system packages: ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

# The source entry is derived from the machine's own apt configuration: the
# mirror that serves its main Debian suite also serves trixie's sources.
add_source_entry() {
    local target=/etc/apt/sources.list.d/korvel-src.sources
    if [ -f "$target" ]; then return; fi
    local conf=/etc/apt/sources.list.d/debian.sources uris=""
    if [ -f "$conf" ]; then
        uris=$(awk -v RS= '/(^|\n)Types:[^\n]*deb/ && !/-security/ {print; exit}' "$conf" |
            sed -n 's/^URIs:[[:space:]]*//p' | awk '{print $1}')
    fi
    if [ -z "$uris" ] && [ -f /etc/apt/sources.list ]; then
        uris=$(awk '$1 == "deb" && $3 !~ /-security/ {for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) {print $i; exit}}' /etc/apt/sources.list)
    fi
    if [ -z "$uris" ]; then
        echo "setup: cannot find a Debian mirror in the apt configuration" >&2
        exit 1
    fi
    log "adding deb-src entry for trixie from $uris"
    as_root tee "$target" >/dev/null <<EOF
Types: deb-src
URIs: $uris
Suites: $SOURCE_SUITE
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    as_root apt-get update -q
}

# Unpacks the upstream tarball of the source package and applies Debian's
# fix patches (the *.patch entries of its series: security and crash fixes).
# Debian's packaging patches (*.diff) adapt the install layout to Debian's
# own system Python and are left out, so the interpreter behaves like a
# plain upstream build in its own prefix.
fetch_source() {
    local srcdir=$KORVEL_PYTHONS/src
    mkdir -p "$srcdir"
    if ! ls "$srcdir"/python3.13_*.dsc >/dev/null 2>&1; then
        add_source_entry
        log "downloading the python3.13 source package ($SOURCE_SUITE)"
        (cd "$srcdir" && apt-get source --download-only "python3.13/$SOURCE_SUITE")
    fi
    local dsc version tree
    dsc=$(ls "$srcdir"/python3.13_*.dsc | head -n 1)
    version=$(sed -n 's/^Version: //p' "$dsc")
    tree=$srcdir/python3.13-$version
    if [ ! -f "$tree/.korvel-patched" ]; then
        rm -rf "$tree" "$tree.debian"
        mkdir -p "$tree" "$tree.debian"
        tar -xf "$srcdir"/python3.13_*.orig.tar.xz -C "$tree" --strip-components=1
        tar -xf "$srcdir"/python3.13_"$version".debian.tar.xz -C "$tree.debian"
        local p
        for p in $(grep -v '^#' "$tree.debian/debian/patches/series" | grep '\.patch$'); do
            patch -d "$tree" -p1 -s <"$tree.debian/debian/patches/$p"
        done
        echo "$version" >"$tree/.korvel-patched"
    fi
    SOURCE_TREE=$tree
    SOURCE_VERSION=$version
}

# build_interpreter NAME CONFIGURE-FLAGS...
build_interpreter() {
    local name=$1; shift
    local prefix=$KORVEL_PYTHONS/$name
    local stamp="$SOURCE_VERSION $*"
    if [ -x "$prefix/bin/python3.13" ] && [ "$(cat "$prefix/.korvel-build" 2>/dev/null)" = "$stamp" ]; then
        log "interpreter $name present ($prefix)"
        return
    fi
    log "building interpreter $name from python3.13 $SOURCE_VERSION ($*)"
    local build=$KORVEL_PYTHONS/build-$name
    rm -rf "$build" "$prefix"
    mkdir -p "$build"
    (
        cd "$build"
        "$SOURCE_TREE/configure" --prefix="$prefix" --with-ensurepip=install "$@" >configure.log 2>&1 ||
            { tail -n 40 configure.log; exit 1; }
        make -j"$(nproc)" >make.log 2>&1 || { tail -n 60 make.log; exit 1; }
        make install >install.log 2>&1 || { tail -n 60 install.log; exit 1; }
    )
    echo "$stamp" >"$prefix/.korvel-build"
    rm -rf "$build"
}

make_venv() {
    local name=$1 venv
    venv=$(venv_dir "$name")
    local py
    py=$KORVEL_PYTHONS/$(venv_interpreter "$name")/bin/python3.13
    if [ ! -x "$venv/bin/python" ] || [ "$(readlink -f "$venv/bin/python")" != "$(readlink -f "$py")" ]; then
        log "creating venv $venv"
        rm -rf "$venv"
        "$py" -m venv "$venv"
    fi
    if ! cmp -s "$repo/requirements/test.txt" "$venv/.korvel-requirements"; then
        log "installing test dependencies into $venv"
        quietly "$venv/bin/python" -m pip install -q --only-binary=:all: -r "$repo/requirements/test.txt"
        cp "$repo/requirements/test.txt" "$venv/.korvel-requirements"
    fi
}

build_module() {
    local name=$1 venv
    venv=$(venv_dir "$name")
    local settings=()
    if is_sanitized "$name"; then
        settings=(CC=clang-19 CXX=clang++-19 KORVEL_SANITIZE=ON)
    elif is_portable "$name"; then
        settings=(KORVEL_PORTABLE=ON)
    fi
    log "building korvel for $name"
    quietly env "${settings[@]}" "$venv/bin/python" -m pip install -q --no-build-isolation --no-deps \
        -Cbuild-dir="$repo/build/$name" "$repo"
}

only_build=0
[ "${1:-}" = "--build" ] && only_build=1

if [ $only_build = 0 ]; then
    install_system_packages
    fetch_source
    for name in "${INTERPRETERS[@]}"; do
        # shellcheck disable=SC2046
        build_interpreter "$name" $(configure_flags "$name")
    done
    for name in "${VENVS[@]}"; do
        make_venv "$name"
    done
fi
for name in "${VENVS[@]}"; do
    build_module "$name"
done
log "setup complete"
