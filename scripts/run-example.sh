#!/usr/bin/env bash
# The main job: builds the library and the tool, then converts the bundled
# example report into out/ of this repository and says where index.html is.
# Works from any directory; the build's own output is shown only if it fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
tabulon_ensure_packages
jobs=$(nproc 2>/dev/null || echo 2)
log=$(mktemp)
trap 'rm -f "$log"' EXIT

step() {
    local what=$1
    shift
    echo "$what"
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        echo "run-example: $what failed" >&2
        exit 1
    fi
}

step "Configuring the build in build/" cmake -S "$root" -B "$root/build"
step "Building the library and the tool" cmake --build "$root/build" -j "$jobs" --target tabulon
# out/ belongs to this script: start afresh so the result is out/sales_report.
rm -rf "$root/out"
# Paths as the user sees them: relative from the repository, else absolute,
# so the tool's "Open ..." line can be pasted as it is.
here=
[ "$PWD" = "$root" ] || here="$root/"
"$root/build/tabulon" "${here}examples/sales_report.html" "${here}out" --max-bytes 32768
