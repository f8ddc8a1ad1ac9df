#!/usr/bin/env bash
# Installs the dependencies, makes a Release build and runs the main job: a capture from the
# simulated device, saved to files under out/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
if [ "${ZELK_SKIP_DEPS:-}" != 1 ]; then
  bash scripts/install-deps.sh
fi
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELK_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
mkdir -p out
sh scripts/netns-run.sh "$build/examples/main_job" out
