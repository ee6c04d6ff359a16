#!/usr/bin/env bash
# The C++ host of examples/: delivers under NAME, then NAME1 beside it, stops
# when its listener cancels, and names the library's reason for a failure.
set -euo pipefail
example=$1
report=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
[ "$("$example" "$report" "$out" | tail -n 1)" = "60 pages delivered into $out/Example" ]
[ "$("$example" "$report" "$out" 2 | tail -n 1)" = "2 pages delivered into $out/Example1" ]
status=0
"$example" "$report" "$out/missing" >/dev/null 2>"$out/err" || status=$?
[ "$status" -eq 2 ] && grep -q "^result 2: .*$out/missing" "$out/err"
echo "the C++ host example delivers, cancels and names failures"
