#!/usr/bin/env bash
# The main job: builds the library and the tool, then converts the bundled
# example report into out/ and says where index.html is.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
tabulon_ensure_packages
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build >/dev/null
cmake --build build -j "$jobs" --target tabulon
# out/ belongs to this script: start afresh so the result is out/sales_report.
rm -rf out
build/tabulon examples/sales_report.html out --max-bytes 32768
