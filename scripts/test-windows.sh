#!/usr/bin/env bash
# Builds TabulonInterop.dll (with tabulon.exe and the test programs) for i686
# into build-win32/ and for x86_64 into build-win64/, checks that the DLL
# exports exactly ConvertReport, CancelConversionAsync, GetTBNIVersion and GetLastConversionError,
# and runs the unit, end-to-end and tool suites and the C host example under
# Wine. Installs what it needs first (scripts/deps-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
started=$(date +%s)
bash scripts/deps-windows.sh

jobs=$(nproc 2>/dev/null || echo 2)
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# One Wine prefix for both targets (a 64-bit prefix runs 32-bit programs too).
export WINEPREFIX="$root/build-win32/wineprefix"

build_target() {
    local build="$1" arch="$2"
    # Release: no debug information, which costs the static links of the test
    # programs most of their time and size.
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j "$jobs"
    local exports
    exports=$("$arch-w64-mingw32-objdump" -p "$build/TabulonInterop.dll" |
        sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk 'NF>=3 && $1=="[" || /\]/{print $NF}' | grep -v Table | sort | tr '\n' ' ')
    if [ "$exports" != "CancelConversionAsync ConvertReport GetLastConversionError GetTBNIVersion " ]; then
        echo "test-windows: $build/TabulonInterop.dll exports: $exports" >&2
        return 1
    fi
    echo "test-windows: $build/TabulonInterop.dll exports exactly: $exports"
}

build_target build-win32 i686
build_target build-win64 x86_64

mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1
fi
# A persistent wineserver and one warm-up run: otherwise every test program
# pays Wine's start-up (about 2.6 s) on its own.
wineserver -p >/dev/null 2>&1 || true  # already running for this prefix is fine
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine cmd /c exit 0 >/dev/null 2>&1 || true

status=0
for build in build-win32 build-win64; do
    echo "test-windows: ctest in $build"
    # A test program that Wine fails to start at all (seen under load: "Application
    # could not be started") is tried once more.
    (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2) || status=1
    # Every skip with its reason (GTEST_SKIP's message, the line after it).
    echo "test-windows: skipped in $build, with the reason each one gives:"
    awk '/^[0-9]+\/[0-9]+ Test: /{name=$3}
         /: Skipped$/{getline reason; print "  " name ": " reason}
         /^SKIPPED: /{print "  " name ": " substr($0, 10)}' \
        "$build/Testing/Temporary/LastTest.log" | sort -u
done
# The C host: LoadLibraryW/GetProcAddress, progress, a cancel from a second
# thread after 5 pages (32- and 64-bit).
for build in build-win32 build-win64; do
    out="$build/example-host"
    rm -rf "$out"
    mkdir -p "$out/full" "$out/cancel"
    if ! (cd "$build" && wine convert_example_win32.exe TabulonInterop.dll \
              "$root/examples/sales_report.html" example-host/full) > "$out/full.log" 2>&1 ||
       ! grep -q "^result 0 after 300 pages" "$out/full.log" ||
       [ ! -f "$out/full/Example/index.html" ]; then
        echo "test-windows: $build: the C host's full conversion failed:" >&2
        cat "$out/full.log" >&2
        status=1
    fi
    if ! (cd "$build" && wine convert_example_win32.exe TabulonInterop.dll \
              "$root/examples/sales_report.html" example-host/cancel 5) > "$out/cancel.log" 2>&1 ||
       ! grep -q "^cancelling from thread" "$out/cancel.log" ||
       ! grep -Eq "^result 0 after [0-9]+ pages" "$out/cancel.log" ||
       [ "$(ls "$out/cancel/Example/Example" | wc -l)" -ge 300 ]; then
        echo "test-windows: $build: the C host's cancelled conversion failed:" >&2
        cat "$out/cancel.log" >&2
        status=1
    else
        echo "test-windows: $build: C host converted 300 pages, and $(ls "$out/cancel/Example/Example" | wc -l) when cancelled from a second thread"
    fi
done
# tabulon.exe without a console: a zip that the Linux readers accept.
for build in build-win32 build-win64; do
    out="$build/tool-zip"
    rm -rf "$out"
    mkdir -p "$out"
    if ! (cd "$build" && wine tabulon.exe "$root/examples/sales_report.html" tool-zip/sales.zip \
              --max-rows 100 --quiet) > "$out/tool.log" 2>&1 ||
       ! grep -q "^Converted .*: 3 pages into" "$out/tool.log" ||
       ! unzip -tq "$out/sales.zip" > "$out/unzip.log" 2>&1; then
        echo "test-windows: $build: tabulon.exe's zip failed:" >&2
        cat "$out/tool.log" "$out/unzip.log" >&2
        status=1
    else
        echo "test-windows: $build: tabulon.exe wrote a zip that unzip -t accepts: $(unzip -Z1 "$out/sales.zip" | tr '\n' ' ')"
    fi
done
# The package a Windows user installs: cpack's zip of each build.
for build in build-win32 build-win64; do
    bits=${build#build-}
    if ! (cd "$build" && cpack -G ZIP >/dev/null 2>&1); then
        echo "test-windows: $build: cpack -G ZIP failed" >&2
        status=1
        continue
    fi
    package=$(ls "$build"/TabulonInterop-*-"$bits".zip 2>/dev/null | head -1)
    listing=$(unzip -Z1 "$package" 2>/dev/null || true)
    for part in bin/TabulonInterop.dll bin/tabulon.exe lib/TabulonInterop.dll.a \
                include/TabulonInterop.h dotnet/TabulonInterop.cs; do
        if ! grep -q "/$part\$" <<<"$listing"; then
            echo "test-windows: $build: $part is missing from ${package:-the package}" >&2
            status=1
        fi
    done
    echo "test-windows: $build: package $(basename "${package:-none}") holds the DLL, import library, header, tabulon.exe and the .NET declarations"
done
echo "test-windows: $(( $(date +%s) - started )) s"
exit $status
