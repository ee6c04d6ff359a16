#!/usr/bin/env bash
# Makes the Debian package with cpack, installs it with dpkg, and checks what
# a user gets: `tabulon --version` on PATH and a C host built with pkg-config
# that runs without any search path set. Removes the package again.
# Needs root; exits 77 (ctest: skipped) otherwise, or when a tabulon package
# is already installed (it is not ours to replace).
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: installing a Debian package needs root"
    exit 77
fi
if dpkg-query -W -f='${Status}' tabulon 2>/dev/null | grep -q "install ok installed"; then
    echo "skipped: a tabulon package is installed already"
    exit 77
fi
scratch=$(mktemp -d)
installed=
cleanup() {
    [ -z "$installed" ] || dpkg_retry --purge tabulon >/dev/null || true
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
deb=$(ls "$scratch"/pkg/tabulon_*.deb)
contents=$(dpkg-deb -c "$deb")
for want in ./usr/bin/tabulon ./usr/include/TabulonInterop.h ./usr/lib/libTabulonInterop.so.1 \
            ./usr/lib/pkgconfig/TabulonInterop.pc ./usr/lib/cmake/TabulonInterop/TabulonInteropConfig.cmake \
            ./usr/share/tabulon/dotnet/TabulonInterop.cs; do
    grep -q " $want" <<<"$contents" || { echo "package lacks $want" >&2; exit 1; }
done

dpkg_retry -i "$deb" >/dev/null
installed=yes

# A user's shell: no search paths for the loader or pkg-config, nothing of
# the build on PATH.
clean_env=(env -i HOME="$scratch" PATH=/usr/bin:/bin TMPDIR="$scratch")
cd "$scratch"
[ "$("${clean_env[@]}" sh -c 'command -v tabulon')" = /usr/bin/tabulon ]
"${clean_env[@]}" tabulon --version | grep -q '^tabulon .* (interface version 1)$'
"${clean_env[@]}" sh -c "cc -o host '$src/examples/convert_example.c' \$(pkg-config --cflags --libs TabulonInterop) -lpthread"
mkdir out
"${clean_env[@]}" ./host "$src/examples/sales_report.html" out >host.log
test -f out/Example/index.html
"${clean_env[@]}" tabulon "$src/examples/sales_report.html" out/r.zip --quiet | grep -q '^Converted '
echo "Debian package installs and serves the tool and a pkg-config host"
