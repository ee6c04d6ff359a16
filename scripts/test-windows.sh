#!/usr/bin/env bash
# Builds TabulonInterop.dll (with tabulon.exe and the test programs) for i686
# into build-win32/ and for x86_64 into build-win64/, and checks, per target:
#   - the DLL exports exactly the functions of cmake/windows/TabulonInterop.def
#     (ConvertReport, CancelConversionAsync, GetTBNIVersion,
#     GetLastConversionError), and TabulonInterop.lib, the MSVC import
#     library, lists them; a host compiled for the MSVC target and linked
#     against TabulonInterop.lib alone by lld-link (with /SAFESEH on x86)
#     runs under Wine;
#   - the version resources of the DLL and tabulon.exe and tabulon.exe's
#     manifest, read back with windres;
#   - the unit, end-to-end and tool suites under Wine (each test bounded, its
#     output through a file: scripts/run-under-wine.sh), with the temporary
#     directory of the moves across volumes on a second drive (T:, mapped to a
#     tmpfs); every skipped test is listed with its reason;
#   - the C host example, tabulon.exe through a pipe and on a console (Wine's
#     console on a pseudo-terminal), and cpack's zip.
# Installs what it needs first (scripts/deps-windows.sh).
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
def_exports=$(sed -n '/^EXPORTS/,$p' cmake/windows/TabulonInterop.def | awk 'NR>1 && NF {print $1}' |
    sort | tr '\n' ' ')

status=0
# Every Wine run of the script's own is bounded too, its output in a file.
wine_bounded() {
    timeout --kill-after=10 120 wine "$@"
}
fail() {
    echo "test-windows: $*" >&2
    status=1
}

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
    if [ "$exports" != "$def_exports" ]; then
        echo "test-windows: $build/TabulonInterop.dll exports: $exports; the .def lists: $def_exports" >&2
        return 1
    fi
    echo "test-windows: $build/TabulonInterop.dll exports exactly: $exports"
}

build_target build-win32 i686
build_target build-win64 x86_64

# The MSVC import library: every export, under the names an MSVC host's
# objects ask for (__imp__Name on x86, __imp_Name on x64).
for build in build-win32 build-win64; do
    arch=i686 prefix=__imp__
    [ "$build" = build-win64 ] && arch=x86_64 prefix=__imp_
    symbols=$("$arch-w64-mingw32-nm" "$build/TabulonInterop.lib" | awk '$2=="I" || $2=="T" {print $3}')
    for name in $def_exports; do
        grep -qx "$prefix$name" <<<"$symbols" || fail "$build/TabulonInterop.lib lacks $prefix$name"
    done
    echo "test-windows: $build/TabulonInterop.lib lists: $(grep "^$prefix" <<<"$symbols" | sort | tr '\n' ' ')"
done

# The version resources and tabulon.exe's manifest, as windres reads them
# back.
for build in build-win32 build-win64; do
    arch=i686
    [ "$build" = build-win64 ] && arch=x86_64
    version=$(sed -n 's/^project(TabulonInterop VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    for file in TabulonInterop.dll tabulon.exe; do
        rc=$("$arch-w64-mingw32-windres" -i "$build/$file" -O rc 2>&1) || true
        for wanted in " FILEVERSION ${version//./, }, 0" " PRODUCTVERSION ${version//./, }, 0" \
                      "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
                      "VALUE \"ProductName\", \"TabulonInterop\"" "VALUE \"FileDescription\", \"" \
                      "VALUE \"OriginalFilename\", \"$file\""; do
            grep -qF "$wanted" <<<"$rc" || fail "$build/$file: no '$wanted' in its resources"
        done
        if [ "$file" = tabulon.exe ]; then
            # windres writes the manifest as rc strings: quotes doubled.
            for wanted in '1 24 /* RT_MANIFEST */' \
                          '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>' \
                          '<activeCodePage xmlns=""http://schemas.microsoft.com/SMI/2019/WindowsSettings"">UTF-8</activeCodePage>' \
                          '<supportedOS Id=""{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}""/>'; do
                grep -qF "$wanted" <<<"$rc" || fail "$build/$file: no '$wanted' in its manifest"
            done
        fi
    done
    echo "test-windows: $build: TabulonInterop.dll and tabulon.exe carry version $version," \
         "tabulon.exe its manifest"
done

# Wine for this run: one wineserver, whose socket lies in a directory of its
# own (Debian's Wine keeps it under TMPDIR), never in a directory that tests
# make or remove; the same directory every run, so that a server a killed
# run left behind is ended first.
wine_tmp="/tmp/tabulon-wine-$(id -u)-$(printf '%s' "$WINEPREFIX" | cksum | cut -d' ' -f1)"
mkdir -p "$wine_tmp"
export TMPDIR="$wine_tmp"
export TABULON_WINE_OUTPUT_DIR="$wine_tmp"
# The second drive: T: of the prefix, mapped to a tmpfs (another file system
# than drive C:), for the moves across volumes.
other_volume=""
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -f "$WINEPREFIX/dosdevices/t:"
    [ -n "$other_volume" ] && rm -rf "$other_volume"
    rm -rf "$wine_tmp"
}
trap cleanup EXIT
wineserver -k >/dev/null 2>&1 || true
mkdir -p "$WINEPREFIX"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >/dev/null 2>&1
    # wineboot leaves its server running for a while; a second one started
    # beside it gives up with status 2.
    wineserver -w >/dev/null 2>&1 || true
fi
if [ -d /dev/shm ] && [ -w /dev/shm ] &&
   [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$WINEPREFIX")" ]; then
    other_volume=$(mktemp -d /dev/shm/tabulon-wine-t-XXXXXX)
    ln -sfn "$other_volume" "$WINEPREFIX/dosdevices/t:"
    export TABULON_TEST_OTHER_VOLUME='T:\'
    echo "test-windows: drive T: is $other_volume, another file system than drive C:"
else
    rm -f "$WINEPREFIX/dosdevices/t:"
    unset TABULON_TEST_OTHER_VOLUME
    echo "test-windows: no tmpfs at /dev/shm for a second drive; the moves across volumes skip"
fi
# A persistent wineserver and one warm-up run: otherwise every test program
# pays Wine's start-up (about 2.6 s) on its own.
if ! wineserver -p >/dev/null 2>&1; then
    # Status 2: a server of this prefix is still up (wineboot's, or one a
    # killed run left); once it has ended, the persistent one can start.
    wineserver -w >/dev/null 2>&1 || true
    wineserver -p >/dev/null 2>&1 ||
        echo "test-windows: no persistent wineserver; each test program starts its own"
fi
wine_bounded cmd /c exit 0 </dev/null >/dev/null 2>&1 || true

for build in build-win32 build-win64; do
    echo "test-windows: ctest in $build"
    # A test program that Wine fails to start at all (seen under load: "Application
    # could not be started") is tried once more.
    (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:2) || status=1
    # Every skip with its reason: GoogleTest's "file:line: Skipped", the
    # reason on the next line, then "[  SKIPPED ] Name (n ms)"; a script's
    # "SKIPPED: reason".
    skips=$(awk '/^[0-9]+\/[0-9]+ Test: /{test=$3}
                 /: Skipped$/{getline reason}
                 /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/{print "  " $4 ": " reason; reason=""}
                 /^SKIPPED: /{print "  " test ": " substr($0, 10)}' \
                "$build/Testing/Temporary/LastTest.log" | sort -u)
    echo "test-windows: skipped in $build ($(grep -c . <<<"$skips" || true)), with the reason each one gives:"
    [ -n "$skips" ] && echo "$skips"
done

# An MSVC host: compiled for the MSVC target with the public header, linked
# by lld-link against TabulonInterop.lib alone, no C runtime; x86 images
# with /SAFESEH, as Visual Studio's x86 releases are. Exit 0: every export
# answered as the header says.
for build in build-win32 build-win64; do
    target=i686-pc-windows-msvc arch=i686 extra=(-safeseh)
    [ "$build" = build-win64 ] && target=x86_64-pc-windows-msvc arch=x86_64 extra=()
    host="$build/msvc-import-host"
    if clang --target="$target" -ffreestanding -I include -isystem "/usr/$arch-w64-mingw32/include" \
             -c tests/windows/msvc_import_host.c -o "$host.obj" &&
       lld-link -nologo -entry:start -subsystem:console -nodefaultlib "${extra[@]}" \
                -out:"$host.exe" "$host.obj" "$build/TabulonInterop.lib"; then
        if (cd "$build" && wine_bounded msvc-import-host.exe </dev/null >/dev/null 2>&1); then
            echo "test-windows: $build: an MSVC-linked host (lld-link, TabulonInterop.lib${extra:+, ${extra[*]}}) called every export"
        else
            fail "$build: the MSVC-linked host failed check $? (tests/windows/msvc_import_host.c)"
        fi
    else
        fail "$build: no MSVC-style host could be built against TabulonInterop.lib"
    fi
done

# The C host: LoadLibraryW/GetProcAddress, progress, a cancel from a second
# thread after 5 pages (32- and 64-bit).
for build in build-win32 build-win64; do
    out="$build/example-host"
    rm -rf "$out"
    mkdir -p "$out/full" "$out/cancel"
    if ! (cd "$build" && wine_bounded convert_example_win32.exe TabulonInterop.dll \
              "$root/examples/sales_report.html" example-host/full) </dev/null > "$out/full.log" 2>&1 ||
       ! grep -q "^result 0 after 300 pages" "$out/full.log" ||
       [ ! -f "$out/full/Example/index.html" ]; then
        cat "$out/full.log" >&2
        fail "$build: the C host's full conversion failed"
    fi
    if ! (cd "$build" && wine_bounded convert_example_win32.exe TabulonInterop.dll \
              "$root/examples/sales_report.html" example-host/cancel 5) </dev/null > "$out/cancel.log" 2>&1 ||
       ! grep -q "^cancelling from thread" "$out/cancel.log" ||
       ! grep -Eq "^result 0 after [0-9]+ pages" "$out/cancel.log" ||
       [ "$(ls "$out/cancel/Example/Example" | wc -l)" -ge 300 ]; then
        cat "$out/cancel.log" >&2
        fail "$build: the C host's cancelled conversion failed"
    else
        echo "test-windows: $build: C host converted 300 pages, and $(ls "$out/cancel/Example/Example" | wc -l) when cancelled from a second thread"
    fi
done

# tabulon.exe without a console: a zip that the Linux readers accept, and the
# result line in UTF-8 bytes. On a console (a pseudo-terminal, which Wine
# gives the program as its console): the non-ASCII name as itself, not as
# UTF-8 bytes read in the console's code page. The arguments and the
# terminal are UTF-8 (Wine reads both in the locale's character set).
name="Grüße €"
for build in build-win32 build-win64; do
    out="$build/tool-zip"
    rm -rf "$out" "$build/tool-console"
    mkdir -p "$out" "$build/tool-console"
    if ! (cd "$build" && LC_ALL=C.UTF-8 wine_bounded tabulon.exe "$root/examples/sales_report.html" \
              "tool-zip/$name.zip" --max-rows 100 --quiet) </dev/null > "$out/tool.log" 2>&1 ||
       ! grep -qF "pages into tool-zip/$name.zip" "$out/tool.log" ||
       ! unzip -tq "$out/$name.zip" > "$out/unzip.log" 2>&1; then
        cat "$out/tool.log" "$out/unzip.log" >&2
        fail "$build: tabulon.exe's zip failed"
    else
        echo "test-windows: $build: tabulon.exe wrote $name.zip, which unzip -t accepts: $(unzip -Z1 "$out/$name.zip" | tr '\n' ' ')"
    fi
    if (cd "$build" && LC_ALL=C.UTF-8 python3 "$root/scripts/run-in-terminal.py" wine tabulon.exe \
            "$root/examples/sales_report.html" tool-console --max-rows 100 --name "$name") \
            > "$build/tool-console.log" 2>&1 &&
       grep -qF "Open tool-console\\$name\\index.html" "$build/tool-console.log"; then
        echo "test-windows: $build: on a console tabulon.exe shows: $(grep -F Converted "$build/tool-console.log" | sed 's/.*\(Converted\)/\1/')"
    else
        cat "$build/tool-console.log" >&2
        fail "$build: tabulon.exe's result line on a console does not show '$name'"
    fi
done

# The package a Windows user installs: cpack's zip of each build.
for build in build-win32 build-win64; do
    bits=${build#build-}
    if ! (cd "$build" && cpack -G ZIP >/dev/null 2>&1); then
        fail "$build: cpack -G ZIP failed"
        continue
    fi
    package=$(ls "$build"/TabulonInterop-*-"$bits".zip 2>/dev/null | head -1)
    listing=$(unzip -Z1 "$package" 2>/dev/null || true)
    for part in bin/TabulonInterop.dll bin/tabulon.exe lib/TabulonInterop.dll.a lib/TabulonInterop.lib \
                include/TabulonInterop.h dotnet/TabulonInterop.cs; do
        if ! grep -q "/$part\$" <<<"$listing"; then
            fail "$build: $part is missing from ${package:-the package}"
        fi
    done
    echo "test-windows: $build: package $(basename "${package:-none}") holds the DLL, both import libraries, header, tabulon.exe and the .NET declarations"
done
echo "test-windows: $(( $(date +%s) - started )) s"
exit $status
