#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short, bounded time
# (ZELK_FUZZ_SECONDS, default 20) from its seed corpus in fuzz/corpus/<target>/ when present.
# ZELK_JOBS sets the build's parallel jobs (default: every core).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
shopt -s nullglob
targets=()
for f in fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets"
  exit 0
fi
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELK_SANITIZE=ON -DZELK_BUILD_FUZZ=ON -DZELK_BUILD_TESTS=OFF -DZELK_WERROR=OFF >/dev/null
cmake --build "$build" -j "${ZELK_JOBS:-$(nproc)}" --target "${targets[@]}"
seconds=${ZELK_FUZZ_SECONDS:-20}
for t in "${targets[@]}"; do
  work=$(mktemp -d)
  corpus=()
  if [ -d "fuzz/corpus/$t" ]; then corpus=("fuzz/corpus/$t"); fi
  echo "fuzz: $t for ${seconds}s"
  "$build/fuzz/$t" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$work/" "$work" "${corpus[@]}" 2>"$work/log" || { tail -40 "$work/log"; exit 1; }
  rm -rf "$work"
done
echo "fuzz: all targets ran clean"
