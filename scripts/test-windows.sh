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
#   - that the wineserver outlives tabulon.exe's conversions while other Wine
#     programs start and end;
#   - the C host example, tabulon.exe through a pipe and on a console (Wine's
#     console on a pseudo-terminal), stopped there with Ctrl-C twice while it
#     packs (nothing may be left), and cpack's zip;
#   - that the archives of the same reports from the Linux tool (build/) and
#     from tabulon.exe of both targets differ only in their time fields.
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
# The Linux tool, whose archives the Windows ones are compared with.
. scripts/deps.sh
tabulon_ensure_packages
cmake -S . -B build >/dev/null
cmake --build build -j "$jobs" --target tabulon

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
# run-under-wine.sh ends a test whose server has crashed (see there) only
# with this server: one started for a single program ends on its own.
export TABULON_WINE_PERSISTENT=1
if ! wineserver -p >/dev/null 2>&1; then
    # Status 2: a server of this prefix is still up (wineboot's, or one a
    # killed run left); once it has ended, the persistent one can start.
    wineserver -w >/dev/null 2>&1 || true
    if ! wineserver -p >/dev/null 2>&1; then
        echo "test-windows: no persistent wineserver; each test program starts its own"
        unset TABULON_WINE_PERSISTENT
    fi
fi
wine_bounded cmd /c exit 0 </dev/null >/dev/null 2>&1 || true

for build in build-win32 build-win64; do
    echo "test-windows: ctest in $build"
    # A test program that Wine fails to start at all (seen under load: "Application
    # could not be started") is tried again, and so is one whose wineserver
    # crashed under it (run-under-wine.sh ends it with status 125).
    (cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 300 --repeat until-pass:3) || status=1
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

# tabulon.exe beside other Wine programs that start and end: the persistent
# wineserver must outlive conversions whose open files the tool looks up
# (asking Wine 8 for the system's list of all handles meanwhile crashed the
# server, and every program of the session with it, within seconds).
any_running() {
    local pid
    for pid in "$@"; do
        kill -0 "$pid" 2>/dev/null && return 0
    done
    return 1
}
this_server() {
    local pid
    for pid in $(pgrep -u "$(id -u)" '^wineserver'); do
        [[ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" == "$wine_tmp"/* ]] && echo "$pid" && return
    done
}
for build in build-win32 build-win64; do
    out="$build/tool-beside"
    rm -rf "$out"
    mkdir -p "$out"
    server=$(this_server)
    loops=()
    for lane in 1 2 3; do
        (for run in $(seq 1 15); do
             rm -rf "$out/$lane"
             (cd "$build" && wine_bounded tabulon.exe "$root/examples/sales_report.html" \
                  "tool-beside/$lane" --max-rows 1 --quiet) </dev/null >>"$out/runs.log" 2>&1 ||
                 echo "run $lane.$run: status $?" >>"$out/runs.log"
         done) &
        loops+=($!)
    done
    others=0
    while any_running "${loops[@]}"; do
        wine_bounded cmd /c exit 0 </dev/null >/dev/null 2>&1 &
        others=$((others + 1))
        sleep 0.3
    done
    wait
    if [ -n "$server" ] && kill -0 "$server" 2>/dev/null && ! grep -q "^run " "$out/runs.log"; then
        echo "test-windows: $build: 45 tabulon.exe conversions beside $others other Wine programs; the wineserver lived on"
    else
        cat "$out/runs.log" >&2
        fail "$build: the wineserver (pid ${server:-none}) did not outlive tabulon.exe's conversions beside other programs"
        wineserver -p >/dev/null 2>&1 || true
    fi
done

# tabulon.exe stopped on its console with Ctrl-C typed twice while it cuts
# pages into the archive, as a person would (the first once the bar shows
# pages): status 130, "tabulon: stopped", and nothing left
# behind, neither the hidden archive beside OUTPUT nor a private directory
# in the prefix's temporary directory (the cleanup runs in a process of its
# own once the run has ended, so it is given a moment). Wine takes a second
# or two to start that process, so the archive may be complete and in place
# by then; it must then be whole. When the pages so far were delivered
# before the second Ctrl-C reached the run, it has said so (status 3).
wine_temp=$(winepath -u "$(wine_bounded cmd /c echo %TEMP% </dev/null 2>/dev/null | tr -d '\r')" 2>/dev/null || true)
private_dirs() {
    ls "$wine_temp" 2>/dev/null | grep -E '^tabulon-[0-9a-f]{8}(\.lock)?$' || true
}
for build in build-win32 build-win64; do
    out="$build/tool-stop"
    rm -rf "$out"
    mkdir -p "$out"
    python3 -c '
import sys
rows = "".join("<tr><td rowspan=\"2\">G%d</td><td>x</td></tr>\n<tr><td>y</td></tr>\n" % g
               for g in range(1, 20001))
sys.stdout.write("<html><body><table id=\"maintable\"><tbody>\n<tr><td class=\"columnHeading\">A</td>"
                 "</tr>\n" + rows + "</tbody></table></body></html>\n")' > "$out/report.html"
    before=$(private_dirs)
    code=0
    (cd "$build" && LC_ALL=C.UTF-8 python3 "$root/scripts/run-in-terminal.py" \
         --interrupt-after " pages" --interrupt-after "interrupt again" \
         wine tabulon.exe tool-stop/report.html tool-stop/out.zip --max-rows 1) \
        > "$build/tool-stop.log" 2>&1 || code=$?
    left=""
    for _ in $(seq 1 100); do
        left=$(comm -13 <(echo "$before") <(private_dirs); ls -A "$out" | grep -Ev '^(report.html|out.zip)$' || true)
        [ -z "$left" ] && break
        sleep 0.1
    done
    placed="nothing left behind"
    if [ -e "$out/out.zip" ]; then
        placed="the archive was in place before the stop, and is whole"
        unzip -tq "$out/out.zip" >/dev/null 2>&1 || left="$left a broken out.zip"
    fi
    if [ "$code" -eq 3 ] && grep -q ": cancelled after " "$build/tool-stop.log" && [ -n "$placed" ] &&
       [ -e "$out/out.zip" ] && [ -z "$left" ]; then
        echo "test-windows: $build: tabulon.exe on its console: the pages so far were delivered" \
             "before the second Ctrl-C (status 3), the archive whole, nothing left"
    elif [ "$code" -ne 130 ] || ! grep -q "tabulon: stopped$" "$build/tool-stop.log" || [ -n "$left" ]; then
        cat "$build/tool-stop.log" >&2
        fail "$build: tabulon.exe stopped with Ctrl-C twice: status $code, left: ${left:-nothing}"
    else
        echo "test-windows: $build: tabulon.exe stopped with Ctrl-C twice on its console: status 130, $placed"
    fi
done

# The same archive on every platform: each report converted in zip mode by
# the Linux tool and by tabulon.exe of both targets, then compared byte for
# byte apart from the time fields (scripts/compare_zips.py, which checks
# itself first). The reports: the sample; one whose name, content and extra
# files are not ASCII (an astral character among them), with an
# incompressible extra; one of more pages than the classic end record can
# count (Zip64 end records). In a zone of a half-hour offset and no summer
# time (a POSIX TZ, so no tzdata is needed) the DOS times must also agree
# within the run's length, where a time taken in UTC would be 5.5 h off; the
# extras carry a fixed time of their own.
same="build-win32/same-zip"
rm -rf "$same"
mkdir -p "$same/reports" "$same/extras"
if ! python3 scripts/compare_zips.py --self-test > "$same/self-test.log" 2>&1; then
    cat "$same/self-test.log" >&2
    fail "scripts/compare_zips.py fails its self-test"
fi
cp examples/sales_report.html "$same/reports/"
python3 - "$same" <<'PY'
import os, random, sys
root = sys.argv[1]
head = ('<!DOCTYPE html>\n<html><head><meta charset="utf-8"><title>Übersicht – 東京 😀</title>'
        '</head>\n<body><h1>Grüße aus Zürich</h1>\n<table id="maintable"><tbody>\n'
        '<tr><td class="columnHeading">Ort</td><td class="columnHeading">Größe</td></tr>\n')
rnd = random.Random(7)
places = ["Zürich", "東京", "Ærøskøbing", "😀 Ω", "Kraków", "São Paulo"]
rows = []
for group in range(900):
    span = rnd.randint(1, 3)
    for i in range(span):
        first = '<td rowspan="%d">%s %d</td>' % (span, places[group % len(places)], group) if i == 0 else ""
        rows.append("<tr>%s<td>%d € · %s</td></tr>\n" % (first, rnd.randint(1, 10**6), "ß" * rnd.randint(0, 40)))
with open(os.path.join(root, "reports", "Zürich 東京 😀.html"), "w", encoding="utf-8") as f:
    f.write(head + "".join(rows) + "</tbody></table></body></html>\n")
with open(os.path.join(root, "reports", "many.html"), "w") as f:
    f.write('<html><head><title>many</title></head><body><table id="maintable"><tbody>\n'
            '<tr><td class="columnHeading">A</td><td class="columnHeading">B</td></tr>\n')
    f.write("".join('<tr><td rowspan="1">r%d</td><td>%d</td></tr>\n' % (i, i * 7) for i in range(65540)))
    f.write("</tbody></table></body></html>\n")
with open(os.path.join(root, "extras", "logo.png"), "wb") as f:
    f.write(rnd.randbytes(70000))
with open(os.path.join(root, "extras", "Ärger € 😀.txt"), "w", encoding="utf-8") as f:
    f.write("Anmerkungen – ünïcødé\n" * 50)
PY
touch -d '2024-07-15 12:34:56 UTC' "$same/extras/"*
# name|report|options|what the comparison must have seen. Extras are moved,
# so every run gets copies of its own.
same_cases=("sample|sales_report.html|--max-rows 10|31 entries"
            "unicode|Zürich 東京 😀.html|--max-rows 200 --extra EXTRAS/logo.png --extra EXTRAS/Ärger € 😀.txt|(Unicode Path)"
            "many|many.html|--max-rows 1|65541 entries")
for entry in "${same_cases[@]}"; do
    IFS='|' read -r case report options seen <<<"$entry"
    for platform in linux build-win32 build-win64; do
        mkdir -p "$same/$platform"
        if [[ $options == *EXTRAS* ]]; then
            mkdir -p "$same/$platform/$case-extras"
            cp -p "$same/extras/"* "$same/$platform/$case-extras/"
        fi
        args=("reports/$report" "$platform/$case.zip" --quiet)
        while read -r option value; do
            args+=("$option" "${value//EXTRAS/$platform/$case-extras}")
        done < <(sed 's/ --/\n--/g' <<<"$options")
        tool=("$root/build/tabulon")
        [ "$platform" = linux ] || tool=(wine_bounded "$root/$platform/tabulon.exe")
        log="$same/$platform/$case.log"
        if (cd "$same" && LC_ALL=C.UTF-8 TZ=IST-5:30 "${tool[@]}" "${args[@]}") </dev/null > "$log" 2>&1; then
            continue
        fi
        cat "$log" >&2 || true
        fail "$platform: the $case report's conversion for the comparison failed"
        rm -f "$same/$platform/$case.zip"
    done
    for build in build-win32 build-win64; do
        compared="$same/$build/$case.compare"
        if [ ! -f "$same/linux/$case.zip" ] || [ ! -f "$same/$build/$case.zip" ]; then
            fail "$build: the $case report: no archive of both to compare"
        elif python3 scripts/compare_zips.py --time-slack 900 "$same/linux/$case.zip" \
                     "$same/$build/$case.zip" > "$compared" 2>&1 &&
             grep -qF "$seen" "$compared"; then
            echo "test-windows: $build: $case report's archive as on Linux: $(sed 's/.*\.zip \(the same\)/\1/' "$compared")"
        else
            cat "$compared" >&2
            fail "$build: the $case report's archive is not the Linux one (or shows no '$seen')"
        fi
    done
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
