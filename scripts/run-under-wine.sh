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
#
# When the wineserver crashes (Wine 8's did whenever it was asked for the
# system's list of all handles while other programs started or ended, which
# the tool no longer asks for), every program still running waits forever on
# the dead server: a thread blocked on a pipe whose other end it holds
# itself. A test that loses its server is therefore ended at once and
# answers 125 with the reason, for ctest to run it again; the next Wine
# program starts a new server.
set -uo pipefail

limit="${TABULON_WINE_TIMEOUT:-280}"
wine_tmp="${TABULON_WINE_OUTPUT_DIR:-}"
out=$(mktemp "${wine_tmp:-${TMPDIR:-/tmp}}/wine-run-XXXXXX") || exit 125

# The wineserver of this run: the one whose working directory (its socket's
# directory, under TMPDIR in Debian's Wine) lies in TABULON_WINE_OUTPUT_DIR.
server_of_this_run() {
    local pid cwd
    for pid in $(pgrep -u "$(id -u)" '^wineserver' 2>/dev/null); do
        cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null) || continue
        if [[ "$cwd" == "$wine_tmp"/* ]]; then
            echo "$pid"
            return
        fi
    done
}

alive() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) && [ "$state" != Z ]
}

# Ends the run (its process group: timeout leads one) once the server it was
# started with has gone and the program has not ended within a few seconds.
watch_server() {
    local run="$1" server=""
    while alive "$run"; do
        if [ -z "$server" ]; then
            server=$(server_of_this_run)
        elif ! alive "$server" || [[ "$(cat "/proc/$server/comm" 2>/dev/null)" != wineserver* ]]; then
            # (Gone, or its number given to another process since.)
            sleep 3
            alive "$run" || return
            echo "$server" >"$out.lost"
            kill -KILL -- "-$run" 2>/dev/null
            return
        fi
        sleep 1
    done
}

timeout --kill-after=10 "$limit" wine "$@" </dev/null >"$out" 2>&1 &
run=$!
watcher=""
# Only with the persistent server of test-windows.sh: a server started for
# one program ends on its own once its programs have.
if [ -n "$wine_tmp" ] && [ "${TABULON_WINE_PERSISTENT:-}" = 1 ]; then
    watch_server "$run" &
    watcher=$!
fi
wait "$run"
status=$?
if [ -n "$watcher" ]; then
    kill "$watcher" 2>/dev/null
    wait "$watcher" 2>/dev/null
fi
cat "$out"
rm -f "$out"
if [ -e "$out.lost" ]; then
    echo "run-under-wine: the wineserver (pid $(cat "$out.lost")) ended while $1 ran;" \
         "the run was ended and counts as not run" >&2
    rm -f "$out.lost"
    # A persistent server again for the tests still to come (status 2: one
    # is up already).
    wineserver -p >/dev/null 2>&1 || true
    exit 125
fi
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    echo "run-under-wine: $1 did not end within $limit s and was killed" >&2
fi
exit "$status"
