#!/bin/sh
# Runs a test program in a world of its own: a private /tmp, and a network
# namespace with only its own loopback, so its own ports and its own
# abstract Unix socket names (the archive name's claim). Test programs that
# run at once, or two copies of the suite, never see each other's servers,
# staging files or names. Needs root, as the lab does.
#   tests/lab/own_world.sh build/tests/integration_tests --gtest_filter='Suite.Case'
# A checkout or build under /tmp (a clone made there) stays visible in the
# private /tmp, at the same path.
set -eu
sources=$(cd "$(dirname "$0")/../.." && pwd -P)
program=$(readlink -f "$1")
shift
# --kill-child: a test stopped by ctest's timeout takes its program along.
# shellcheck disable=SC2016 # the inner script expands its own arguments
exec unshare --mount --net --propagation private --kill-child -- sh -c '
  set -eu
  sources=$1 program=$2
  shift 2
  ip link set lo up
  host_tmp=$(mktemp -d /run/own-world.XXXXXX)
  mount --bind /tmp "$host_tmp"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /tmp
  for path in "$sources" "$program"; do
    case $path in
      /tmp/?*)
        top=/tmp/$(printf "%s\n" "${path#/tmp/}" | cut -d/ -f1)
        if ! mountpoint -q "$top"; then
          mkdir -p "$top"
          mount --bind "$host_tmp/${top#/tmp/}" "$top"
        fi
        ;;
    esac
  done
  umount "$host_tmp"
  rmdir "$host_tmp"
  exec "$program" "$@"' own-world "$sources" "$program" "$@"
