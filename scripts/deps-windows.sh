#!/usr/bin/env bash
# Prepares what the Windows builds need, idempotently:
#   - Debian packages: the mingw-w64 -posix compilers, zlib for mingw, Wine
#     (wine64 and wine32, which needs the i386 architecture), the GoogleTest
#     sources (googletest), dpkg-dev for unpacking a source package, LLVM's
#     dlltool for the MSVC import library, clang and lld (an MSVC-style host
#     is linked against it) and python3 (tabulon.exe on a terminal);
#   - per target (i686, x86_64), in the cache directory: minizip built from
#     Debian's `minizip` source package and GoogleTest built from the sources
#     Debian installs, each into a prefix the toolchain files search.
# Usage: scripts/deps-windows.sh [CACHE_DIR]   (default: build-windeps/)
# Sourcing it defines the functions only; running it does everything.
set -euo pipefail

tabulon_win_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tabulon_win_cache="${TABULON_WIN_CACHE:-$tabulon_win_root/build-windeps}"
tabulon_win_targets="i686 x86_64"

tabulon_win_packages="cmake make unzip dpkg-dev googletest g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 wine32:i386 llvm clang lld python3"

tabulon_win_have() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

tabulon_win_packages_ensure() {
    local missing=() p
    for p in $tabulon_win_packages; do
        tabulon_win_have "$p" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        return 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    echo "Installing: ${missing[*]}" >&2
    apt-get update -qq >&2
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}

# Writes deb-src entries made from the machine's own deb entries (deb822
# *.sources and one-line *.list files) into "$1", so that apt-get can fetch a
# source package with a private state and the machine's apt setup untouched.
tabulon_win_source_entries() {
    local out="$1" f
    : > "$out/parts/deb-src.sources"
    : > "$out/parts/deb-src.list"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        # Stanzas are blank-line separated; "Types: deb" (possibly with
        # deb-src already) becomes "Types: deb-src".
        sed -E 's/^Types:.*$/Types: deb-src/' "$f" >> "$out/parts/deb-src.sources"
        echo >> "$out/parts/deb-src.sources"
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" >> "$out/parts/deb-src.list"
    done
}

# Fetches and unpacks Debian's `minizip` source package into $cache/src/.
tabulon_win_minizip_source() {
    local cache="$1"
    local src="$cache/src"
    if [ -f "$src/.minizip-ready" ]; then
        return 0
    fi
    local apt="$cache/apt"
    rm -rf "$apt" "$src"
    mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial" "$src"
    : > "$apt/empty.list"
    tabulon_win_source_entries "$apt"
    local opts=(-o "Dir::Etc::SourceList=$apt/empty.list" -o "Dir::Etc::SourceParts=$apt/parts"
                -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
                -o "APT::Sandbox::User=root" -qq)
    apt-get "${opts[@]}" update >&2
    (cd "$src" && apt-get "${opts[@]}" source minizip >&2)
    touch "$src/.minizip-ready"
}

# Builds minizip (zip.c, ioapi.c, unzip.c) for one target into $prefix, with a
# pkg-config file (zlib is added after it by CMakeLists.txt).
tabulon_win_minizip_build() {
    local cache="$1" arch="$2"
    local prefix="$cache/$arch"
    [ -f "$prefix/lib/libminizip.a" ] && [ -f "$prefix/lib/pkgconfig/minizip.pc" ] && return 0
    local dir
    dir="$(dirname "$(find "$cache/src" -name zip.c -path '*minizip*' | head -n1)")"
    [ -f "$dir/zip.c" ] || { echo "minizip sources not found in $cache/src" >&2; return 1; }
    local cc="$arch-w64-mingw32-gcc-posix" ar="$arch-w64-mingw32-ar"
    local obj="$cache/obj-minizip-$arch"
    rm -rf "$obj"
    mkdir -p "$obj" "$prefix/lib/pkgconfig" "$prefix/include/minizip"
    local f
    for f in zip ioapi unzip; do
        # Third-party code: built with its own warnings, never -Werror.
        "$cc" -O2 -w -DNOCRYPT -c "$dir/$f.c" -I "$dir" -o "$obj/$f.o"
    done
    rm -f "$prefix/lib/libminizip.a"
    "$ar" rcs "$prefix/lib/libminizip.a" "$obj/zip.o" "$obj/ioapi.o" "$obj/unzip.o"
    cp "$dir/zip.h" "$dir/unzip.h" "$dir/ioapi.h" "$prefix/include/minizip/"
    [ -f "$dir/crypt.h" ] && cp "$dir/crypt.h" "$prefix/include/minizip/"
    cat > "$prefix/lib/pkgconfig/minizip.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: minizip
Description: minizip from Debian's minizip source package, static, for $arch-w64-mingw32
Version: 1.1
Cflags: -I\${includedir} -I\${includedir}/minizip
Libs: -L\${libdir} -lminizip
PC
}

# Builds GoogleTest from /usr/src/googletest for one target into $prefix.
tabulon_win_gtest_build() {
    local cache="$1" arch="$2"
    local prefix="$cache/$arch"
    [ -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
    local bld="$cache/obj-gtest-$arch"
    rm -rf "$bld"
    cmake -S /usr/src/googletest -B "$bld" \
        -DCMAKE_TOOLCHAIN_FILE="$tabulon_win_root/cmake/toolchain-$arch-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
        -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
    cmake --build "$bld" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
    cmake --install "$bld" >/dev/null
}

tabulon_win_deps() {
    local cache="${1:-$tabulon_win_cache}"
    mkdir -p "$cache"
    cache="$(cd "$cache" && pwd)"
    tabulon_win_packages_ensure
    tabulon_win_minizip_source "$cache"
    local arch
    for arch in $tabulon_win_targets; do
        tabulon_win_minizip_build "$cache" "$arch"
        TABULON_WIN_CACHE="$cache" tabulon_win_gtest_build "$cache" "$arch"
    done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    tabulon_win_deps "$@"
fi
