#!/usr/bin/env bash
# Makes the Debian packages with cpack (libtabuloninterop1,
# libtabuloninterop-dev, tabulon), checks what each holds, runs lintian on
# them (no error allowed), and checks what a user gets: the tool with its
# manual page and completion, a C host built with pkg-config and one built
# with find_package.
#
# Where they are installed to: into the machine itself (dpkg -i, purged
# again afterwards) only under CI=true as root, on the throw-away machine CI
# runs on; anywhere else into a throw-away root inside a scratch directory,
# so that a developer's /usr is never touched.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
packages=(libtabuloninterop1 libtabuloninterop-dev tabulon)
system=
if [ "${CI:-}" = true ] && [ "$(id -u)" -eq 0 ]; then
    for p in "${packages[@]}"; do
        if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            echo "skipped: $p is installed already, not ours to replace"
            exit 77
        fi
    done
    system=yes
fi
installed=
cleanup() {
    [ -z "$installed" ] || dpkg_retry --purge "${packages[@]}" >/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# Another dpkg or apt run may hold the lock for a while.
dpkg_retry() {
    local i out
    for i in $(seq 120); do
        if out=$(dpkg "$@" 2>&1); then
            return 0
        fi
        case "$out" in *lock*) sleep 1 ;; *) echo "$out" >&2; return 1 ;; esac
    done
    echo "$out" >&2
    return 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; exit 1; }
debs=()
for p in "${packages[@]}"; do
    debs+=("$(ls "$scratch"/pkg/${p}_*.deb)")
done
holds() {  # PACKAGE-FILE PATH...
    local deb=$1 want contents
    shift
    contents=$(dpkg-deb -c "$deb")
    for want in "$@"; do
        grep -q " $want\( ->.*\)\?$" <<<"$contents" || { echo "$(basename "$deb") lacks $want" >&2; exit 1; }
    done
}
holds "${debs[0]}" ./usr/lib/libTabulonInterop.so.1 ./usr/share/doc/libtabuloninterop1/copyright \
      ./usr/share/doc/libtabuloninterop1/changelog.Debian.gz
holds "${debs[1]}" ./usr/include/TabulonInterop.h ./usr/lib/libTabulonInterop.so \
      ./usr/lib/pkgconfig/TabulonInterop.pc ./usr/lib/cmake/TabulonInterop/TabulonInteropConfig.cmake \
      ./usr/share/tabulon/dotnet/TabulonInterop.cs ./usr/share/doc/libtabuloninterop-dev/copyright
holds "${debs[2]}" ./usr/bin/tabulon ./usr/share/man/man1/tabulon.1.gz \
      ./usr/share/bash-completion/completions/tabulon ./usr/share/doc/tabulon/copyright
dpkg-deb -f "${debs[2]}" Depends | grep -q 'libtabuloninterop1 (= 1.0.0-1)'
dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -t | grep -q '^\./triggers$'
if dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -t | grep -qE '^\./post(inst|rm)$'; then
    echo "the library package has maintainer scripts; the ldconfig trigger is enough" >&2
    exit 1
fi

# lintian exits non-zero on any error; its note on running as root goes.
lint=0
lintian --fail-on error --tag-display-limit 0 "${debs[@]}" >"$scratch/lintian.log" 2>&1 || lint=$?
grep -v 'running with root privileges' "$scratch/lintian.log" || true
[ "$lint" -eq 0 ] || { echo "lintian reports errors (status $lint)" >&2; exit 1; }

cd "$scratch"
mkdir out
if [ -n "$system" ]; then
    dpkg_retry -i "${debs[@]}" >/dev/null
    installed=yes
    root=
    # A user's shell: no search paths for the loader or pkg-config, nothing
    # of the build on PATH.
    run=(env -i HOME="$scratch" PATH=/usr/bin:/bin TMPDIR="$scratch")
    [ "$("${run[@]}" sh -c 'command -v tabulon')" = /usr/bin/tabulon ]
    "${run[@]}" man -w tabulon | grep -q '/usr/share/man/man1/tabulon.1.gz'
else
    root="$scratch/root"
    for deb in "${debs[@]}"; do
        dpkg-deb -x "$deb" "$root"
    done
    run=(env -i HOME="$scratch" PATH="$root/usr/bin:/usr/bin:/bin" TMPDIR="$scratch"
         LD_LIBRARY_PATH="$root/usr/lib"
         PKG_CONFIG_LIBDIR="$root/usr/lib/pkgconfig")
fi
"${run[@]}" tabulon --version | grep -q '^tabulon .* (interface version 1)$'
# Read to the end (grep -q would leave man writing into a closed pipe).
man -l "$root/usr/share/man/man1/tabulon.1.gz" 2>/dev/null | grep 'EXIT STATUS' >/dev/null
"${run[@]}" sh -c "cc -o host '$src/examples/convert_example.c' \$(pkg-config --cflags --libs TabulonInterop) -lpthread"
"${run[@]}" ./host "$src/examples/sales_report.html" out >host.log
test -f out/Example/index.html
"${run[@]}" tabulon "$src/examples/sales_report.html" out/r.zip --quiet | grep -q '^Converted '
"${run[@]}" cmake -S "$src/examples/consumer" -B consumer -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
"${run[@]}" cmake --build consumer >/dev/null
mkdir out-cmake
"${run[@]}" consumer/convert_example "$src/examples/sales_report.html" out-cmake >/dev/null
test -f out-cmake/Example/index.html

# The packaged completion, as bash-completion loads it for `tabulon <TAB>`.
complete_words() {  # LINE: what completing at its end offers, sorted, on one line
    bash -c '
        . /usr/share/bash-completion/bash_completion
        . "$1"
        COMP_LINE=$2 COMP_POINT=${#2}
        read -ra COMP_WORDS <<<"$2"
        [[ $2 == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _tabulon tabulon "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
        echo $(printf "%s\n" "${COMPREPLY[@]}" | sort)
    ' complete "$root/usr/share/bash-completion/completions/tabulon" "$1"
}
mkdir completing && cd completing && touch report.html notes.txt && mkdir out
[ "$(complete_words "tabulon --max-r")" = "--max-rows=" ]
[ "$(complete_words "tabulon --q")" = "--quiet" ]
[ "$(complete_words "tabulon ")" = "out report.html" ]                     # REPORT: HTML first
[ "$(complete_words "tabulon report.html ")" = "notes.txt out report.html" ]  # OUTPUT: anything
[ "$(complete_words "tabulon --max-rows ")" = "" ]
cd ..

if [ -n "$system" ]; then
    where="installed into the system"
else
    where="in a throw-away root"
fi
echo "Debian packages pass lintian and serve the tool, its manual and completion," \
     "a pkg-config host and a CMake host ($where)"
