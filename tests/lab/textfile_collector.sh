#!/usr/bin/env bash
# Reads the .prom files of a folder as Prometheus meets them: Debian's node
# exporter, with its textfile collector alone, on the loopback of a network
# namespace of its own, scraped once. Prints the remote_backup_ samples it
# exposes (label values escaped again by the exporter); fails, with the
# collector's complaint, when it could not parse a file. Needs root.
#   tests/lab/textfile_collector.sh FOLDER
set -euo pipefail
folder=$(readlink -f "$1")
# shellcheck disable=SC2016 # the inner script expands its own arguments
exec unshare --net -- bash -c '
  set -euo pipefail
  folder=$1
  log=$(mktemp)
  trap '\''kill "$exporter" 2>/dev/null; wait "$exporter" 2>/dev/null || true; rm -f "$log"'\'' EXIT
  ip link set lo up
  prometheus-node-exporter --web.listen-address=127.0.0.1:9100 --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$folder" >"$log" 2>&1 &
  exporter=$!
  scrape() {
    exec 3<>/dev/tcp/127.0.0.1/9100 || return 1
    printf "GET /metrics HTTP/1.0\r\n\r\n" >&3
    cat <&3
    exec 3<&-
  }
  for _ in $(seq 100); do
    if response=$(scrape 2>/dev/null); then break; fi
    kill -0 "$exporter" 2>/dev/null || { cat "$log" >&2; exit 1; }
    sleep 0.1
  done
  if ! grep -q "^node_textfile_scrape_error 0" <<<"${response:-}"; then
    echo "the textfile collector did not read every file:" >&2
    grep "level=error" "$log" >&2 || echo "${response:-no answer}" >&2
    exit 1
  fi
  grep "^remote_backup_" <<<"$response" || true' textfile-collector "$folder"
