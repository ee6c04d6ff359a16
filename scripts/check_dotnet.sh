#!/usr/bin/env bash
# Builds the C# declarations, their tests and the console sample with Mono's
# mcs and runs them under mono against the built library.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
dotnet="$src/bindings/dotnet"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mcs -nologo -warnaserror -out:"$scratch/binding_tests.exe" \
    "$dotnet/TabulonInterop.cs" "$dotnet/tests/BindingTests.cs"
mcs -nologo -warnaserror -out:"$scratch/sample.exe" "$dotnet/TabulonInterop.cs" "$dotnet/Sample.cs"
# Mono finds "TabulonInterop" as libTabulonInterop.so on the loader's path.
export LD_LIBRARY_PATH="$build${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export TMPDIR="$scratch/tmp"
mkdir -p "$TMPDIR" "$scratch/work"
mono "$scratch/binding_tests.exe" "$scratch/work"

mkdir "$scratch/out"
cp "$src/examples/sales_report.html" "$scratch/report.html"
echo logo >"$scratch/logo.png"
mono "$scratch/sample.exe" "$scratch/report.html" "$scratch/out" --extra "$scratch/logo.png" \
    >"$scratch/sample.log"
grep -q '^delivered [0-9]* pages into ' "$scratch/sample.log" || { cat "$scratch/sample.log"; exit 1; }
grep -q '^page: ' "$scratch/sample.log"
test -f "$scratch/out/report/index.html" && test -f "$scratch/out/report/report/logo.png"
# A staging directory left in TMPDIR would be a leak.
[ -z "$(ls -A "$TMPDIR")" ]
echo "C# declarations, tests and sample pass under mono"
