# shellcheck shell=sh
# Processes as the server scripts see them: one's name, parent and start,
# and the SSH server's process that serves this connection, which a watch
# that must outlive its channel but not the connection looks at. Linux's
# /proc where there is one (BusyBox's ps cannot pick a process), POSIX ps
# elsewhere.

# Sets $proc_name, $proc_parent and $proc_start (what tells a reused
# process id apart) for process $1; fails once it has gone, a zombie too.
read_process() {
  if [ -d /proc/1 ]; then
    proc_stat=
    { read -r proc_stat <"/proc/$1/stat"; } 2>/dev/null
    [ -n "$proc_stat" ] || return 1
    # The name is in parentheses and may hold anything; the start time is
    # the twentieth field after it.
    proc_name=${proc_stat#*\(}
    proc_name=${proc_name%\)*}
    read -r proc_state proc_parent _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ _ proc_start _ <<FIELDS
${proc_stat##*\) }
FIELDS
    [ "$proc_state" != Z ]
  else
    proc_stat=$(ps -o ppid= -o comm= -p "$1" 2>/dev/null) || return 1
    read -r proc_parent proc_name <<FIELDS
$proc_stat
FIELDS
    proc_start="$proc_parent $proc_name"
    [ -n "$proc_name" ]
  fi
}

# Sets $server and $server_start to the nearest process above this shell
# that is an SSH server's: OpenSSH's (with privilege separation, the one
# that serves the session) or Dropbear's. Fails when there is none to be
# seen, under another server or a /proc that hides other users' processes.
find_serving_process() {
  server=$$
  while [ "$server" -gt 1 ] && read_process "$server"; do
    case $proc_name in
      sshd* | dropbear*)
        # shellcheck disable=SC2034 # the sourcing script's
        server_start=$proc_start
        return 0
        ;;
    esac
    server=$proc_parent
  done
  return 1
}

# Whether process $1 lives and is still the one that started at $2.
is_process() {
  read_process "$1" && [ "$proc_start" = "$2" ]
}
