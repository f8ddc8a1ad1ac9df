#!/bin/sh
# Runs a command beside the simulated device of a rig, inside the private network namespace (start it
# through scripts/netns-run.sh): the board simulator serves the rig's board on 192.0.2.2 with a factory
# store fitted from the rig (the calibration texts of its cameras, its projector type), and the camera
# SDK stand-ins find the rig's cameras through ZELK_SIM_RIG, wired to the board's trigger line.
#
#   simulated-device.sh BUILD_DIR RIG.json COMMAND [ARG...]
set -eu
if [ "$#" -lt 3 ]; then
  echo "usage: simulated-device.sh BUILD_DIR RIG.json COMMAND [ARG...]" >&2
  exit 2
fi
if [ "${ZELK_NETNS:-}" != 1 ]; then
  echo "simulated-device.sh: run it through scripts/netns-run.sh" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
build=$1
rig=$2
shift 2
work=$(mktemp -d /tmp/zelk-device-XXXXXX)
board=
cleanup() {
  if [ -n "$board" ]; then kill "$board" 2>/dev/null || true; wait "$board" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$build/sim/zelk_board_rig" "$rig" "$work/board_rig.json"
# The simulator ends when its input closes: this script holds it open for as long as it runs.
mkfifo "$work/input"
/usr/bin/python3 "$here/sim/board/board_sim.py" --rig "$work/board_rig.json" --lifetime 3600 \
  < "$work/input" > "$work/board.log" 2>&1 &
board=$!
exec 3> "$work/input"
tries=0
until grep -q '"ready"' "$work/board.log"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$board" 2>/dev/null; then
    echo "simulated-device.sh: the board simulator did not start:" >&2
    cat "$work/board.log" >&2
    exit 1
  fi
  sleep 0.1
done
status=0
ZELK_SIM_RIG="$rig" "$@" || status=$?
exit "$status"
