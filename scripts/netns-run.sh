#!/bin/sh
# Runs a command inside a fresh, private network namespace, so that nothing it sends
# (discovery broadcasts included) can leave this machine.
#
# Inside: loopback is up and a veth pair links two test hosts:
#   zk0  192.0.2.1/24  the host side, where the SDK runs
#   zk1  192.0.2.2/24  the device side, where a simulated board listens
# with a default route over zk0, so limited broadcasts (255.255.255.255) work too.
# ZELK_NETNS=1 is set, so tests can refuse to broadcast anywhere else.
set -eu
if [ "$#" -eq 0 ]; then
  echo "usage: netns-run.sh COMMAND [ARG...]" >&2
  exit 2
fi
if [ "${ZELK_NETNS:-}" = 1 ]; then
  exec "$@"
fi
exec unshare --net -- sh -eu -c '
  ip link set lo up
  ip link add zk0 type veth peer name zk1
  ip addr add 192.0.2.1/24 broadcast 192.0.2.255 dev zk0
  ip addr add 192.0.2.2/24 broadcast 192.0.2.255 dev zk1
  ip link set zk0 up
  ip link set zk1 up
  ip route add default dev zk0
  ZELK_NETNS=1 exec "$@"
' netns-run "$@"
