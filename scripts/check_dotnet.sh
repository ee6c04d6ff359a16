#!/usr/bin/env bash
# Builds the C# declarations into an assembly (Tabulon.dll) with Mono's mcs,
# and against it their tests and the console sample; runs them under mono
# against the built library, the sample also stopped with Ctrl-C.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
dotnet="$src/bindings/dotnet"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mcs -nologo -warnaserror -target:library -out:"$scratch/Tabulon.dll" "$dotnet/TabulonInterop.cs"
mcs -nologo -warnaserror -r:"$scratch/Tabulon.dll" -out:"$scratch/binding_tests.exe" \
    "$dotnet/tests/BindingTests.cs"
mcs -nologo -warnaserror -r:"$scratch/Tabulon.dll" -out:"$scratch/sample.exe" "$dotnet/Sample.cs"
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

# Ctrl-C: the sample cancels, delivers what it has and says so (status 3),
# leaving nothing in TMPDIR.
python3 "$src/scripts/gen_example_report.py" --help >/dev/null 2>&1 || true
python3 - "$scratch/big.html" <<'PY'
import sys
rows = "".join('<tr><td rowspan="1">G%d</td><td>%s</td></tr>\n' % (g, "x" * 200)
               for g in range(1, 200001))
open(sys.argv[1], "w").write(
    '<html><body>\n<table id="maintable"><tbody>\n'
    '<tr><td class="columnHeading">A</td><td class="columnHeading">B</td></tr>\n'
    + rows + "</tbody></table>\n</body></html>\n")
PY
mkdir "$scratch/out-interrupted"
# Mono takes Ctrl-C only on a terminal, so the sample runs on one; started
# from Python, not with `&` (a script's background jobs ignore SIGINT).
python3 - "$scratch" >"$scratch/interrupted.log" 2>&1 <<'PY' ||
import os, pty, signal, sys
scratch = sys.argv[1]
pid, terminal = pty.fork()
if pid == 0:
    os.execvp("mono", ["mono", scratch + "/sample.exe", scratch + "/big.html",
                       scratch + "/out-interrupted"])
seen, sent = b"", False
while True:
    try:
        chunk = os.read(terminal, 4096)
    except OSError:  # EIO once the sample has closed the terminal
        break
    if not chunk:
        break
    seen += chunk
    if not sent and b"page: " in seen:
        os.kill(pid, signal.SIGINT)
        sent = True
print(seen.decode(errors="replace").replace("\r", ""))
_, status = os.waitpid(pid, 0)
sys.exit(0 if os.waitstatus_to_exitcode(status) == 3 else 1)
PY
    { echo "the interrupted sample did not exit with 3"; tail -5 "$scratch/interrupted.log"; exit 1; }
grep -q '^cancelled: delivered [0-9]* pages into ' "$scratch/interrupted.log" ||
    { tail -5 "$scratch/interrupted.log"; exit 1; }
test -f "$scratch/out-interrupted/big/index.html"
[ -z "$(ls -A "$TMPDIR")" ] || { echo "left in TMPDIR:"; ls -A "$TMPDIR"; exit 1; }
echo "C# assembly, tests and sample pass under mono"
