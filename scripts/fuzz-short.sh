#!/usr/bin/env bash
# A short bounded run of every fuzz target (CI): replays the seeds, then
# fuzzes each target for FUZZ_SECONDS (default 25) from a scratch corpus, so
# that new inputs never land among the seeds. Any crash or failed check fails
# the run and leaves the reproducer in the scratch directory named at the end.
#   scripts/fuzz-short.sh              every target
#   scripts/fuzz-short.sh convert      only the named targets (without _fuzz)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
tabulon_ensure_packages clang libclang-rt-dev

seconds=${FUZZ_SECONDS:-25}
jobs=$(nproc 2>/dev/null || echo 2)
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DTABULON_FUZZ=ON -DTABULON_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for program in "$build"/fuzz/*_fuzz; do
        name=$(basename "$program")
        targets+=("${name%_fuzz}")
    done
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tabulon-fuzz-XXXXXX")
for target in "${targets[@]}"; do
    program="$build/fuzz/${target}_fuzz"
    seeds=(fuzz/corpus/shared)
    [ -d "fuzz/corpus/$target" ] && seeds=("fuzz/corpus/$target" "${seeds[@]}")
    mkdir -p "$scratch/$target"
    echo "== $target: replaying the seeds, then ${seconds} s of fuzzing"
    "$program" -runs=0 "${seeds[@]}" 2>"$scratch/$target.replay.log" ||
        { cat "$scratch/$target.replay.log" >&2; echo "seed replay failed: $scratch" >&2; exit 1; }
    (cd "$scratch" && "$OLDPWD/$program" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
        -artifact_prefix="$scratch/$target-" "$scratch/$target" \
        $(for s in "${seeds[@]}"; do printf '%s ' "$OLDPWD/$s"; done)) \
        2>"$scratch/$target.log" ||
        { tail -40 "$scratch/$target.log" >&2; echo "fuzzing $target failed: $scratch" >&2; exit 1; }
    grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$scratch/$target.log"
done
rm -rf "$scratch"
