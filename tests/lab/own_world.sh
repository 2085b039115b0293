#!/bin/sh
# Runs a test program in a world of its own: a private /tmp, and a network
# namespace with only its own loopback, so its own ports and its own
# abstract Unix socket names (the archive name's claim). Test programs that
# run at once, or two copies of the suite, never see each other's servers,
# staging files or names. Needs root, as the lab does.
#   tests/lab/own_world.sh build/tests/integration_tests --gtest_filter='Suite.Case'
set -eu
# --kill-child: a test stopped by ctest's timeout takes its program along.
exec unshare --mount --net --propagation private --kill-child -- sh -c '
  ip link set lo up
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp
  exec "$@"' own-world "$@"
