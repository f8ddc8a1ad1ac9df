#!/usr/bin/env bash
# Installs the dependencies, builds everything under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite inside a private network namespace;
# the concurrency tests run once more under ThreadSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
if [ "${ZELK_SKIP_DEPS:-}" != 1 ]; then
  bash scripts/install-deps.sh
fi
build=build/asan
jobs=${ZELK_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_SANITIZE=ON -DZELK_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs"
# The fuzz targets run first, briefly (10 s each unless ZELK_FUZZ_SECONDS says otherwise), so that
# ctest's summary closes the output.
ZELK_JOBS=$jobs ZELK_FUZZ_SECONDS=${ZELK_FUZZ_SECONDS:-10} bash scripts/fuzz.sh
# Then the concurrency tests (tests/**/*_concurrency_test.cpp) once more, built alone with
# ThreadSanitizer. OpenMP regions run on the calling thread there: the OpenMP runtime is not
# instrumented, so its own threads would only show races that are none.
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_TSAN=ON -DZELK_BUILD_BENCH=OFF
cmake --build "$tsan" -j "$jobs" --target zelk_concurrency_tests
OMP_NUM_THREADS=1 TSAN_OPTIONS=second_deadlock_stack=1 \
  sh scripts/netns-run.sh "$tsan/tests/zelk_concurrency_tests" --gtest_brief=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
sh scripts/netns-run.sh ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900
