#!/bin/sh
# Runs a test program in a world of its own: a private /tmp, a network
# namespace with only its own loopback, so its own ports and its own
# abstract Unix socket names (the archive name's claim), and a process
# namespace, so a test that looks for an account's processes on "the
# server" sees its own only. Test programs that run at once, or two copies
# of the suite, never see each other's servers, staging files, names or
# processes. Needs root, as the lab does.
#   tests/lab/own_world.sh build/tests/integration_tests --gtest_filter='Suite.Case'
# A checkout or build under /tmp (a clone made there) stays visible in the
# private /tmp, at the same path.
set -eu
sources=$(cd "$(dirname "$0")/../.." && pwd -P)
program=$(readlink -f "$1")
shift
# --kill-child: a test stopped by ctest's timeout takes its program along,
# and with the world's first process every process of the world ends.
# shellcheck disable=SC2016 # the inner script expands its own arguments
exec unshare --mount --net --pid --mount-proc --propagation private --kill-child -- sh -c '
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
  # This shell is the first process of the world: it stays, so that the
  # commands a server leaves behind (whose parent ended) are reaped while
  # it waits.
  "$program" "$@" &
  wait $!' own-world "$sources" "$program" "$@"
