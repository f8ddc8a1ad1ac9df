#!/usr/bin/env bash
# Installs the dependencies, makes a Release build and runs the main job: inside a private network
# namespace, the simulated device of the demo rig is started, and the example program lists it, opens
# a Solo, captures with the default options, saves the point map, depth map and image under out/ and
# prints their error against the rig's true surface.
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
rig=sim/rigs/solo_demo.json
sh scripts/netns-run.sh sh scripts/simulated-device.sh "$build" "$rig" "$build/examples/main_job" out "$rig"
