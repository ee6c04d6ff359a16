#!/usr/bin/env bash
# Runs one Windows program under Wine for ctest and gtest_discover_tests
# (the toolchain files name it as the cross-compiling emulator).
#
# The program's output goes to a file, which is printed once the program has
# ended: a Wine service process that the program happened to start (the
# desktop, a device driver host) inherits that file, never ctest's pipe, so
# it cannot keep the test open after the program is gone. The run is bounded
# (TABULON_WINE_TIMEOUT seconds, 280 by default, under ctest's 300) and the
# program is killed when it overruns; standard input is empty.
set -uo pipefail

limit="${TABULON_WINE_TIMEOUT:-280}"
out=$(mktemp "${TABULON_WINE_OUTPUT_DIR:-${TMPDIR:-/tmp}}/wine-run-XXXXXX") || exit 125
timeout --kill-after=10 "$limit" wine "$@" </dev/null >"$out" 2>&1
status=$?
cat "$out"
rm -f "$out"
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "run-under-wine: $1 did not end within $limit s and was killed" >&2
fi
exit "$status"
