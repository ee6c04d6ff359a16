#!/usr/bin/env bash
# The main job: builds the library and converts the bundled example report.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
tabulon_ensure_packages
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build >/dev/null
cmake --build build -j "$jobs"
if [ ! -x build/tabulon ]; then
    echo "Built build/libTabulonInterop.so. Conversion is not available yet: the converter and the tabulon tool are still being written."
    exit 0
fi
rm -rf out
mkdir -p out
build/tabulon examples/sales_report.html out --name "Sales report"
