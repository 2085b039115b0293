# shellcheck shell=bash
# Shell helpers for scripts/demo and scripts/bench: a throwaway OpenSSH
# server on 127.0.0.1 with the test lab's host key, a client key it accepts
# (the checked-in test-only keys of tests/lab/keys), and a throwaway HOME
# whose known_hosts records the server. Source this file, then call
# lab_start; lab_stop runs at exit.

lab_start() {
  LAB=$(mktemp -d /tmp/remote-backup-lab-XXXXXX)
  chmod 755 "$LAB"
  LAB_PID=
  trap lab_stop EXIT
  mkdir -p "$LAB/home/.ssh" "$LAB/bin" /run/sshd
  chmod 700 "$LAB/home/.ssh"
  # Copies, so that they get the private mode OpenSSH insists on.
  local keys
  keys=$(dirname "${BASH_SOURCE[0]}")/../tests/lab/keys
  install -m 600 "$keys/host_ed25519" "$LAB/host_key"
  install -m 644 "$keys/host_ed25519.pub" "$LAB/host_key.pub"
  install -m 600 "$keys/rsa_openssh" "$LAB/client_key"
  install -m 644 "$keys/rsa_openssh.pub" "$LAB/client_key.pub"
  cp "$LAB/client_key.pub" "$LAB/authorized_keys"
  local _
  for _ in $(seq 10); do
    LAB_PORT=$((20000 + RANDOM % 40000))
    lab_try_port "$LAB_PORT" && break
  done
  [ -n "$LAB_PID" ] || { echo "the lab server did not start; see $LAB/sshd.log" >&2; return 1; }
  echo "[127.0.0.1]:$LAB_PORT $(cat "$LAB/host_key.pub")" >"$LAB/home/.ssh/known_hosts"
}

lab_try_port() {
  cat >"$LAB/sshd_config" <<CONFIG
Port $1
ListenAddress 127.0.0.1
HostKey $LAB/host_key
PidFile $LAB/sshd.pid
AuthorizedKeysFile $LAB/authorized_keys
StrictModes no
PermitRootLogin prohibit-password
PasswordAuthentication no
UsePAM no
# bash run by sshd skips ~/.bashrc in a shell it believes nested: the
# account's startup files (a version manager's can take most of a second)
# would otherwise weigh on every command of both tools measured. \$LAB/bin
# comes first on the commands' PATH: where a benchmark puts a stand-in tool.
SetEnv SHLVL=1 PATH=$LAB/bin:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
CONFIG
  /usr/sbin/sshd -D -f "$LAB/sshd_config" -E "$LAB/sshd.log" &
  LAB_PID=$!
  local _
  for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    kill -0 "$LAB_PID" 2>/dev/null || { LAB_PID=; return 1; }
    sleep 0.1
  done
  kill "$LAB_PID"; LAB_PID=
  return 1
}

lab_stop() {
  if [ -n "${LAB_PID:-}" ]; then kill "$LAB_PID" 2>/dev/null; wait "$LAB_PID" 2>/dev/null; fi
  [ -n "${LAB:-}" ] && rm -rf "$LAB"
  return 0
}
