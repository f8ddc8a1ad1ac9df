#!/usr/bin/env bash
# The main job with the two-camera model: installs the dependencies (ZELK_SKIP_DEPS=1 skips them),
# makes a Release build and, inside a private network namespace beside the simulated device of the
# Duet demo rig, lists it, opens a Duet, captures with the default options, saves the point map, depth
# map and left image under out/ and prints their error against the rig's true surface.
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
rig=sim/rigs/duet_demo.json
sh scripts/netns-run.sh sh scripts/simulated-device.sh "$build" "$rig" "$build/examples/duet_job" out "$rig"
