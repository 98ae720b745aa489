#!/usr/bin/env bash
# Sets up everything korvel needs on a fresh Debian machine: system packages,
# the CPython interpreters it is tested on (the free-threaded 3.13 built
# from Debian's python3.13 source package, the others unpacked from Debian's
# binary packages, all into $KORVEL_PYTHONS and reused when already there), one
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
    # points the unpacked interpreters at their own loader and libraries
    patchelf
    # CPython's own build dependencies (ssl for pip, the rest for the stdlib)
    libssl-dev zlib1g-dev libffi-dev libbz2-dev liblzma-dev libsqlite3-dev
    libreadline-dev libncurses-dev uuid-dev libgdbm-dev libexpat1-dev
    # other CPUs: user-mode emulation, and cross compilers for the C++ tests
    # and the s390x module
    qemu-user-static g++-aarch64-linux-gnu g++-s390x-linux-gnu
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

# The mirror that serves the machine's main Debian suite, from its own apt
# configuration; it serves the suites the interpreters come from too.
debian_mirror() {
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
    echo "$uris"
}

# sources_entry TYPE SUITE: a deb822 entry for the machine's mirror.
sources_entry() {
    local uris
    uris=$(debian_mirror)
    printf 'Types: %s\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
        "$1" "$uris" "$2" /usr/share/keyrings/debian-archive-keyring.gpg
}

add_source_entry() {
    local target=/etc/apt/sources.list.d/korvel-src.sources
    if [ -f "$target" ]; then return; fi
    log "adding deb-src entry for $SOURCE_SUITE"
    sources_entry deb-src "$SOURCE_SUITE" | as_root tee "$target" >/dev/null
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

# The orig tarball of the zlib source package of SOURCE_SUITE, checked
# against the sum the archive gives: only that file of the package is
# needed (and the mirror may serve no other).
fetch_zlib() {
    local srcdir=$KORVEL_PYTHONS/src line uri file sum
    if ls "$srcdir"/zlib_*.orig.tar.* >/dev/null 2>&1; then
        ZLIB_TARBALL=$(ls "$srcdir"/zlib_*.orig.tar.* | head -n 1)
        return
    fi
    add_source_entry
    line=$(apt-get source --print-uris -q "zlib/$SOURCE_SUITE" | grep "\.orig\.tar\." | head -n 1)
    read -r uri file _ sum <<<"$line"
    uri=${uri//\'/}
    log "downloading $file"
    curl -fsS -o "$srcdir/$file.part" "$uri"
    [ "SHA256:$(sha256sum "$srcdir/$file.part" | cut -d' ' -f1)" = "$sum" ] ||
        { echo "setup: $file does not match its sum" >&2; exit 1; }
    mv "$srcdir/$file.part" "$srcdir/$file"
    ZLIB_TARBALL=$srcdir/$file
}

# fetch_musl NAME: the musl runtime package of MUSL_SUITE for the CPU of
# musl interpreter NAME, into $KORVEL_PYTHONS/src/musl-CPU. Before the
# builds start: they run side by side with other downloads from the same
# private apt configuration.
fetch_musl() {
    local cpu arch= dir
    cpu=$(musl_cpu "$1")
    [ "$cpu" = "$(uname -m)" ] || arch=$(debian_arch "$cpu")
    dir=$KORVEL_PYTHONS/src/musl-$cpu
    ls "$dir"/musl_*.deb >/dev/null 2>&1 && return
    prepare_suite_apt "$MUSL_SUITE" "$arch"
    mkdir -p "$dir"
    (cd "$dir" && quietly suite_apt "$MUSL_SUITE" "$arch" download musl)
}

# build_musl_interpreter NAME: a MUSL_INTERPRETERS entry, built by zig for
# musl into a prefix of its own that holds its musl runtime too. The
# interpreter names that runtime's loader as its own, so it runs here
# without musl installed; extension modules find the C library there as
# the loader itself. zlib (for pip) is built statically from Debian's
# source. The other modules that want libraries of the machine (_ssl,
# _ctypes, _bz2, _lzma, readline, _uuid, ...) stay unbuilt: the venvs of
# this interpreter are filled from local wheels.
build_musl_interpreter() {
    local name=$1 cpu arch=
    cpu=$(musl_cpu "$name")
    [ "$cpu" = "$(uname -m)" ] || arch=$(debian_arch "$cpu")
    local prefix=$KORVEL_PYTHONS/$name build=$KORVEL_PYTHONS/build-$name zig
    zig=$(zig_command)
    local stamp
    stamp="$SOURCE_VERSION $(basename "$ZLIB_TARBALL") $(basename "$KORVEL_PYTHONS/src/musl-$cpu"/musl_*.deb) zig $($zig version)"
    if [ -x "$prefix/bin/python3.13" ] && [ "$(cat "$prefix/.korvel-build" 2>/dev/null)" = "$stamp" ]; then
        log "interpreter $name present ($prefix)"
        return
    fi
    log "building interpreter $name from python3.13 $SOURCE_VERSION with zig"
    rm -rf "$build" "$prefix"
    mkdir -p "$prefix/musl" "$build/zlib-src"
    dpkg-deb -x "$(ls "$KORVEL_PYTHONS/src/musl-$cpu"/musl_*.deb)" "$prefix/musl"
    local loader=$prefix/musl/usr/lib/$cpu-linux-musl/libc.so
    # zig links a musl program statically unless told -dynamic, and makes
    # __DATE__ (getbuildinfo.c) an error.
    printf '%s\n' '#!/bin/sh' \
        "exec $zig cc -target $cpu-linux-musl -dynamic -Wl,--dynamic-linker=$loader -Wno-error=date-time \"\$@\"" \
        >"$build/cc"
    chmod +x "$build/cc"
    (
        cd "$build/zlib-src"
        tar -xf "$ZLIB_TARBALL" --strip-components=1
        CC="$build/cc" CFLAGS="-O2 -fPIC" ./configure --static --prefix="$build/zlib" >"$build/zlib.log" 2>&1 &&
            make -j"$(nproc)" install >>"$build/zlib.log" 2>&1 || { tail -n 40 "$build/zlib.log"; exit 1; }
    )
    # For another CPU, a cross build: the machine's 3.13 runs the build's
    # Python steps, and configure is told what it cannot try.
    local cross=() python=$prefix/bin/python3.13
    if [ -n "$arch" ]; then
        printf '%s\n' ac_cv_file__dev_ptmx=yes ac_cv_file__dev_ptc=no ac_cv_buggy_getaddrinfo=no >"$build/config.site"
        cross=(--host="$cpu-linux-musl" --build="$(uname -m)-pc-linux-gnu" --with-ensurepip=no
            --with-build-python="$(interpreter_python 3.13)" CONFIG_SITE="$build/config.site")
        local qemu="qemu-$cpu-static"
        [ "$cpu" = aarch64 ] && qemu+=" -cpu max,pauth-impdef=on"
        python=$prefix/bin/python3.13-emulated
        printf '%s\n' '#!/bin/sh' "# python3.13 for $cpu musl, under user-mode emulation." \
            'export PYTHONEXECUTABLE="$0"' "exec $qemu \"$prefix/bin/python3.13\" \"\$@\"" >"$build/python-emulated"
    else
        cross=(--with-ensurepip=install)
    fi
    (
        cd "$build"
        # configure finds musl's platform triplet by a macro of its stdarg.h
        # that clang's own stdarg.h does not define. No pkg-config: it
        # would offer the machine's glibc libraries.
        "$SOURCE_TREE/configure" --prefix="$prefix" "${cross[@]}" PKG_CONFIG=false \
            CC="$build/cc" CPP="$build/cc -E -D__DEFINED_va_list" \
            CPPFLAGS="-I$build/zlib/include" LDFLAGS="-L$build/zlib/lib" >configure.log 2>&1 ||
            { tail -n 40 configure.log; exit 1; }
        make -j"$(nproc)" >make.log 2>&1 || { tail -n 60 make.log; exit 1; }
        make install >install.log 2>&1 || { tail -n 60 install.log; exit 1; }
    )
    if [ -n "$arch" ]; then
        install -m 755 "$build/python-emulated" "$python"
    fi
    "$python" -c 'import zlib, sys; assert sys.implementation._multiarch.endswith("musl")' ||
        { echo "setup: the musl interpreter $name does not run" >&2; exit 1; }
    echo "$stamp" >"$prefix/.korvel-build"
    rm -rf "$build"
}

# apt-get with a configuration of its own under $KORVEL_PYTHONS (sources,
# package lists, cache, an empty status) for one suite and one Debian
# architecture (the machine's when empty): it only ever downloads, and the
# machine's own apt never sees that suite or architecture, so nothing is
# installed or upgraded from it.
apt_dir() {
    echo "$KORVEL_PYTHONS/apt-$1${2:+-$2}"
}

# suite_apt SUITE ARCH APT-ARGUMENTS...
suite_apt() {
    local dir
    dir=$(apt_dir "$1" "$2")
    shift 2
    local foreign=()
    if [ -f "$dir/architecture" ]; then
        foreign=(-o APT::Architecture="$(cat "$dir/architecture")" -o APT::Architectures="$(cat "$dir/architecture")")
    fi
    apt-get -q -o Dir::Etc::SourceList="$dir/sources.list" -o Dir::Etc::SourceParts="$dir/sources.list.d" \
        -o Dir::State::Lists="$dir/lists" -o Dir::State::status="$dir/status" -o Dir::Cache="$dir/cache" \
        -o APT::Sandbox::User="$(id -un)" "${foreign[@]}" "$@"
}

declare -A suite_ready=()
# prepare_suite_apt SUITE ARCH
prepare_suite_apt() {
    local suite=$1 arch=$2 dir
    dir=$(apt_dir "$suite" "$arch")
    [ -n "${suite_ready[$dir]:-}" ] && return
    mkdir -p "$dir/sources.list.d" "$dir/lists/partial" "$dir/cache/archives/partial"
    touch "$dir/sources.list" "$dir/status"
    if [ -n "$arch" ]; then echo "$arch" >"$dir/architecture"; fi
    sources_entry deb "$suite" >"$dir/sources.list.d/$suite.sources"
    log "reading the package lists of $suite${arch:+ for $arch}"
    quietly suite_apt "$suite" "$arch" update
    suite_ready[$dir]=1
}

# download_packages DIR SUITE ARCH FALLBACK-SUITE PACKAGE...: the packages'
# files into DIR. A file the mirror does not serve (it happens to some
# s390x builds) is taken from FALLBACK-SUITE when one is given.
download_packages() {
    local dir=$1 suite=$2 arch=$3 fallback=$4 package
    shift 4
    (cd "$dir" && quietly suite_apt "$suite" "$arch" download "$@") && return
    for package in "$@"; do
        ls "$dir/${package}_"*.deb >/dev/null 2>&1 && continue
        (cd "$dir" && quietly suite_apt "$suite" "$arch" download "$package") && continue
        [ -n "$fallback" ] || return 1
        log "$package: not served for $suite${arch:+ $arch}; taken from $fallback"
        prepare_suite_apt "$fallback" "$arch"
        (cd "$dir" && quietly suite_apt "$fallback" "$arch" download "$package") || return 1
    done
}

# The interpreter's packages and the libraries it loads, all from the same
# suite: it needs a newer C library than the machine has. A debug build
# (3.13d) comes beside the regular one it depends on.
binary_packages() {
    local name=$1 v=${1%d}
    echo "python$v python$v-minimal python$v-dev python$v-venv libpython$v libpython$v-minimal" \
        "libpython$v-stdlib libpython$v-dev python3-pip-whl" \
        "libc6 libstdc++6 libgcc-s1 libssl3t64 libffi8 libexpat1 zlib1g libbz2-1.0 liblzma5 libzstd1" \
        "libsqlite3-0 libmpdec4 libncursesw6 libtinfo6 libreadline8t64 libuuid1 libdb5.3t64"
    [ "$name" = "$v" ] || echo "python$v-dbg libpython$v-dbg"
}

# unpack_root ROOT SUITE ARCH FALLBACK PACKAGE...: the packages unpacked
# into ROOT.new, their files kept in ROOT.debs until stamp_root.
unpack_root() {
    local root=$1 suite=$2 arch=$3 fallback=$4
    shift 4
    prepare_suite_apt "$suite" "$arch"
    rm -rf "$root.new" "$root.debs"
    mkdir -p "$root.new" "$root.debs"
    download_packages "$root.debs" "$suite" "$arch" "$fallback" "$@"
    local deb
    for deb in "$root.debs"/*.deb; do
        dpkg-deb -x "$deb" "$root.new"
    done
}

# Debian's pyconfig.h only includes the multiarch one by a path that the
# compiler would look for on the machine: the multiarch one takes its
# place. A debug build's headers are links to the regular build's, where the
# compiler would find the regular build's pyconfig.h: they get a copy of
# their own first.
fix_headers() {
    local root=$1 multiarch=$2 include
    for include in "$root/usr/include"/python*d; do
        [ -d "$include" ] || continue
        cp -rL "$include" "$include.copy"
        rm -rf "$include"
        mv "$include.copy" "$include"
    done
    for include in "$root/usr/include/$multiarch"/python*; do
        cp "$include/pyconfig.h" "$root/usr/include/$(basename "$include")/pyconfig.h"
    done
}

# Marks a root as made, from what: written last, so that only a root that
# works is reused.
stamp_root() {
    local root=$1 suite=$2 version=$3
    dpkg-deb -f "$root.debs/python${version}_"*.deb Version | sed "s/^/$suite /" >"$root/.korvel-build"
    rm -rf "$root.debs"
}

# Unpacks interpreter $1 and its libraries into a root of its own. The
# interpreter is pointed at the root's loader and, through DT_RPATH (which,
# unlike RUNPATH, also serves the extension modules it loads later), at the
# root's libraries; the machine's own programs never see them.
unpack_interpreter() {
    local name=$1 suite=${UNPACKED_SUITE[$1]}
    local root=$KORVEL_PYTHONS/$name python
    python=$(interpreter_python "$name")
    if [ -x "$python" ] && [ -f "$root/.korvel-build" ]; then
        log "interpreter $name present ($root)"
        return
    fi
    log "unpacking python$name from $suite's binary packages"
    # shellcheck disable=SC2046
    unpack_root "$root" "$suite" "" "" $(binary_packages "$name")
    local multiarch loader
    multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    loader=$(cd "$root.new/usr/lib/$multiarch" && ls ld-linux*.so.* | head -n 1)
    patchelf --set-interpreter "$root/usr/lib/$multiarch/$loader" \
        --force-rpath --set-rpath "$root/usr/lib/$multiarch" "$root.new/usr/bin/python$name"
    fix_headers "$root.new" "$multiarch"
    rm -rf "$root"
    mv "$root.new" "$root"
    "$python" -c 'import ssl, sqlite3, ctypes, lzma, bz2, zlib, decimal, readline, venv' ||
        { echo "setup: the unpacked python$name does not run" >&2; exit 1; }
    stamp_root "$root" "$suite" "${name%d}"
}

# Unpacks Debian's interpreter for another CPU (a TARGET_ROOTS entry) into
# a root of its own, run by qemu-CPU-static with the root as its file
# system prefix, through a wrapper beside it (target_python). The wrapper
# gives itself as the interpreter's executable, so that the interpreters
# that Python code starts are emulated too, and the root stays its prefix.
# The standard library is compiled ahead by the machine's interpreter of
# the same version: bytecode does not depend on the CPU, and compiling it
# under emulation takes minutes.
unpack_target() {
    local name=$1 suite=${TARGET_SUITE[$1]}
    local version=${1%-*} cpu root python arch
    cpu=$(target_cpu "$name")
    root=$KORVEL_PYTHONS/$name
    python=$(target_python "$name")
    arch=$(debian_arch "$cpu")
    local packages=("python$version" "python$version-minimal" "libpython$version" "libpython$version-minimal"
        "libpython$version-stdlib" "libpython$version-dev" "python$version-dev"
        libc6 libstdc++6 libgcc-s1 libssl3t64 libffi8 libexpat1 zlib1g libbz2-1.0 liblzma5 libzstd1
        libsqlite3-0 libmpdec4 libncursesw6 libtinfo6 libreadline8t64 libuuid1)
    # shellcheck disable=SC2206
    packages+=(${TARGET_EXTRA[$name]:-})
    if [ -x "$python" ] && [ -f "$root/.korvel-build" ] &&
        [ "$(cat "$root/.korvel-packages" 2>/dev/null)" = "${packages[*]}" ]; then
        log "interpreter $name present ($root)"
        return
    fi
    log "unpacking python$version for $arch from $suite's binary packages"
    unpack_root "$root" "$suite" "$arch" forky "${packages[@]}"
    echo "${packages[*]}" >"$root.new/.korvel-packages"
    # The loader and the libraries where the programs look for them.
    ln -s usr/lib "$root.new/lib"
    ln -s usr/bin "$root.new/bin"
    fix_headers "$root.new" "$(target_triplet "$cpu")"
    # The alternatives the packages' own scripts would choose: BLAS and
    # LAPACK (numpy's) where the loader looks for them.
    local library
    for library in "$root.new/usr/lib/$(target_triplet "$cpu")"/{blas,lapack}/lib*.so.*; do
        [ -e "$library" ] && ln -sfn "${library#"$root.new/usr/lib/$(target_triplet "$cpu")/"}" "${library%/*/*}/"
    done
    local qemu="qemu-$cpu-static"
    # Pointer authentication emulated cheaply: start-up takes a third.
    [ "$cpu" = aarch64 ] && qemu+=" -cpu max,pauth-impdef=on"
    printf '%s\n' '#!/bin/sh' "# python$version for $cpu, under user-mode emulation." \
        'export PYTHONEXECUTABLE="$0"' \
        "exec $qemu -L \"$root\" \"$root/usr/bin/python$version\" \"\$@\"" \
        >"$root.new/usr/bin/python$version-emulated"
    chmod +x "$root.new/usr/bin/python$version-emulated"
    rm -rf "$root"
    mv "$root.new" "$root"
    local libraries=("$root/usr/lib/python$version") check="import ssl, sqlite3, ctypes, lzma, bz2, zlib, decimal"
    [ -d "$root/usr/lib/python3/dist-packages" ] && libraries+=("$root/usr/lib/python3/dist-packages")
    [[ " ${packages[*]} " = *" python3-numpy "* ]] && check+=", numpy"
    quietly "$(interpreter_python "$version")" -m compileall -q -j0 "${libraries[@]}"
    "$python" -c "$check" ||
        { echo "setup: the unpacked python$version for $arch does not run" >&2; exit 1; }
    stamp_root "$root" "$suite" "$version"
}

make_venv() {
    local name=$1 venv py
    venv=$(venv_dir "$name")
    py=$(interpreter_python "$(venv_interpreter "$name")")
    if [ ! -x "$venv/bin/python" ] || [ "$(readlink -f "$venv/bin/python")" != "$(readlink -f "$py")" ]; then
        log "creating venv $venv"
        rm -rf "$venv"
        new_venv "$py" "$venv"
    fi
    local requirements=(test build)
    [ "$name" = "$TOOLS_VENV" ] && requirements+=(tools)
    local files=("${requirements[@]/#/$repo/requirements/}")
    files=("${files[@]/%/.txt}")
    if ! cat "${files[@]}" | cmp -s - "$venv/.korvel-requirements"; then
        log "installing ${requirements[*]} dependencies into $venv"
        quietly "$venv/bin/python" -m pip install -q --only-binary=:all: "${files[@]/#/--requirement=}"
        cat "${files[@]}" >"$venv/.korvel-requirements"
    fi
}

# What the interpreter of venv NAME was made from.
interpreter_stamp() {
    cat "$KORVEL_PYTHONS/$(venv_interpreter "$1")/.korvel-build"
}

# A digest of everything a module build depends on: its venv's entry and
# interpreter, its settings, and every file that goes into it.
module_digest() {
    local name=$1
    shift
    {
        printf '%s\n' "$name" "$(readlink -f "$(venv_dir "$name")/bin/python")" "$*"
        interpreter_stamp "$name"
        (cd "$repo" && find src korvel-stubs CMakeLists.txt pyproject.toml -type f -print0 | sort -z |
            xargs -0 sha256sum)
    } | sha256sum | cut -d' ' -f1
}

# Builds the module into venv NAME, unless what it was last built from is
# unchanged.
build_module() {
    local name=$1 venv digest
    venv=$(venv_dir "$name")
    local settings=()
    if is_sanitized "$name"; then
        settings=(CC=clang-19 CXX=clang++-19 KORVEL_SANITIZE=ON)
    elif is_portable "$name"; then
        settings=(KORVEL_PORTABLE=ON)
    elif is_sse2_only "$name"; then
        settings=(KORVEL_NO_AVX2=ON)
    fi
    digest=$(module_digest "$name" "${settings[@]}")
    if [ "$(cat "$venv/.korvel-module" 2>/dev/null)" = "$digest" ]; then
        return
    fi
    log "building korvel for $name"
    rm -f "$venv/.korvel-module"
    # Another interpreter's headers: the build directory starts afresh.
    local build=$repo/build/$name
    if [ "$(cat "$build/.korvel-interpreter" 2>/dev/null)" != "$(interpreter_stamp "$name")" ]; then
        rm -rf "$build"
        mkdir -p "$build"
        interpreter_stamp "$name" >"$build/.korvel-interpreter"
    fi
    quietly env "${settings[@]}" "$venv/bin/python" -m pip install -q --no-build-isolation --no-deps \
        -Cbuild-dir="$build" "$repo"
    echo "$digest" >"$venv/.korvel-module"
    log "built korvel for $name"
}

# The builds two at a time (each compiles its units in parallel too): one
# build's longest unit overlaps another's.
build_modules() {
    local name pids=() status=0 pid
    for name in "${VENVS[@]}"; do
        if [ ${#pids[@]} -ge 2 ]; then
            wait "${pids[0]}" || status=1
            pids=("${pids[@]:1}")
        fi
        build_module "$name" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || status=1
    done
    return $status
}

only_build=0
[ "${1:-}" = "--build" ] && only_build=1

if [ $only_build = 0 ]; then
    install_system_packages
    fetch_source
    # The one interpreter built from source takes both cores for minutes:
    # the downloads, roots and venvs that do not need it are made meanwhile.
    build_interpreter 3.13t --disable-gil &
    source_build=$!
    for name in "${UNPACKED_INTERPRETERS[@]}"; do
        unpack_interpreter "$name"
    done
    # The musl builds need zig, from the tools venv.
    make_venv "$TOOLS_VENV"
    fetch_zlib
    musl_builds=()
    for name in "${MUSL_INTERPRETERS[@]}"; do
        fetch_musl "$name"
        build_musl_interpreter "$name" &
        musl_builds+=($!)
    done
    for name in "${TARGET_ROOTS[@]}"; do
        unpack_target "$name"
    done
    for name in "${VENVS[@]}"; do
        if [ "$(venv_interpreter "$name")" != 3.13t ]; then make_venv "$name"; fi
    done
    wait $source_build || { echo "setup: building 3.13t failed" >&2; exit 1; }
    for pid in "${musl_builds[@]}"; do
        wait "$pid" || { echo "setup: building a musl interpreter failed" >&2; exit 1; }
    done
    for name in "${VENVS[@]}"; do
        if [ "$(venv_interpreter "$name")" = 3.13t ]; then make_venv "$name"; fi
    done
fi
build_modules || { echo "setup: a module build failed" >&2; exit 1; }
log "setup complete"
