#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds and runs the example
# host against it twice: through pkg-config and through find_package.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'libTabulonInterop.so.1' | head -n 1)")
test -L "$libdir/libTabulonInterop.so" && test -L "$libdir/libTabulonInterop.so.1"
test -f "$prefix/include/TabulonInterop.h" && test -x "$prefix/bin/tabulon"

run_example() {
    local exe=$1
    local out="$scratch/out-$(basename "$exe")"
    mkdir -p "$out"
    LD_LIBRARY_PATH="$libdir" "$exe" "$src/examples/sales_report.html" "$out" >/dev/null
    test -f "$out/Example/index.html"
}

export PKG_CONFIG_PATH="$libdir/pkgconfig"
cc -o "$scratch/by_pkg_config" "$src/examples/convert_example.c" \
    $(pkg-config --cflags --libs TabulonInterop) -lpthread
run_example "$scratch/by_pkg_config"
# The README's way to a host that runs without LD_LIBRARY_PATH: an rpath to
# the .pc file's libdir.
cc -o "$scratch/with_rpath" "$src/examples/convert_example.c" \
    $(pkg-config --cflags --libs TabulonInterop) \
    -Wl,-rpath,"$(pkg-config --variable=libdir TabulonInterop)" -lpthread
mkdir -p "$scratch/out-rpath"
env -u LD_LIBRARY_PATH "$scratch/with_rpath" "$src/examples/sales_report.html" "$scratch/out-rpath" >/dev/null
test -f "$scratch/out-rpath/Example/index.html"

cmake -S "$src/examples/consumer" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
run_example "$scratch/consumer/convert_example"
echo "install serves pkg-config and find_package"
