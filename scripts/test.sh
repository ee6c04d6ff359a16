#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   AddressSanitizer + UBSan build in build-asan/
#   scripts/test.sh --tsan       ThreadSanitizer build in build-tsan/, running
#                                only the concurrency tests (bounded to about
#                                a minute on two cores)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
tabulon_ensure_packages $tabulon_test_packages

jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1:-}" = "--tsan" ]; then
    build=build-tsan
    cmake -S . -B "$build" -DTABULON_TSAN=ON >/dev/null
    cmake --build "$build" -j "$jobs" --target test_end_to_end test_interop test_platform test_packaging test_html
    # Any report fails the run. The stress test's size can be raised with
    # TABULON_STRESS_CONVERSIONS (conversions per converting thread).
    export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
    TABULON_STRESS_CONVERSIONS="${TABULON_STRESS_CONVERSIONS:-250}" \
        "$build/test_end_to_end" --gtest_filter='ConcurrencyStress.*:Progress.*'
    # ZipStreaming: a conversion's pages compressed on the workers as they are cut.
    "$build/test_interop" --gtest_filter='RegistryTest.SecondCallWaitsAndCancelReachesTheRunningOne:RegistryTest.CallFromInsideTheProgressCallbackIsRefused:ZtMutex.*:ConversionFastPaths.*:ZipStreaming.*:BlockReading.*'
    # The scans in stretches on worker threads, and the page cut ahead of the writing.
    "$build/test_html" --gtest_filter='BlockScanner.*'
    # The zip writer's compressing workers.
    "$build/test_packaging" --gtest_filter='ZipCompressionThreads.*'
    "$build/test_platform" --gtest_filter='Mutex.*'
    exit 0
fi

build=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
    build=build-asan
    flags+=(-DTABULON_SANITIZE=ON)
fi
cmake -S . -B "$build" "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs"
