# shellcheck shell=sh
# shellcheck disable=SC2154 # $staging and $identity are the script's
# The staging file as both server scripts see it: its path in $staging, the
# inode number the run was told in $identity. Each script sources this file
# beside it; embedding puts this text in place of that line
# (cmake/EmbedScript.cmake).

# The inode number of a path itself (a link is not followed), or nothing.
# shellcheck disable=SC2012 # only the number is read
inode_of() {
  ls -di -- "$1" 2>/dev/null | { read -r number _ && echo "$number"; }
}

# Whether the path still holds the file the run made: another run may have
# claimed the path since someone removed ours.
still_ours() {
  [ -n "$identity" ] && [ "$(inode_of "$staging")" = "$identity" ]
}

# The removal the run asked for: rm's status and messages are the script's
# (rm takes its place, so that a signal that ends rm ends the command).
remove_as_asked() {
  if still_ours; then exec rm -- "$staging"; fi
  echo "$staging is no longer the file this run made; it is left alone" >&2
  exit 1
}
