#!/usr/bin/env bash
# The main job with the two-camera model, on the build that scripts/main-job.sh made (or BUILD_DIR):
# inside a private network namespace beside the simulated device of the Duet demo rig, the example
# lists it, opens a Duet, captures with the default options, saves the point map, depth map and left
# image under out/ and prints their error against the rig's true surface.
#
#   duet-job.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=${1:-build/release}
cmake --build "$build" --target duet_job zelk_board_rig
mkdir -p out
rig=sim/rigs/duet_demo.json
sh scripts/netns-run.sh sh scripts/simulated-device.sh "$build" "$rig" "$build/examples/duet_job" out "$rig"
