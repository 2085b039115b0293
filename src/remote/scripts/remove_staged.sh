# shellcheck shell=sh
# Removes the staging file if it is still the one a run made. Run by
# /bin/sh on the server, whatever the login shell, when no guard holds it.
#   $1 the staging path, $2 the inode number the run was told.
staging=$1 identity=$2
trap '' PIPE

# The inode number of a path itself (a link is not followed), or nothing.
# shellcheck disable=SC2012 # only the number is read
inode_of() {
  ls -di -- "$1" 2>/dev/null | { read -r number _ && echo "$number"; }
}

if [ "$(inode_of "$staging")" = "$identity" ]; then exec rm -- "$staging"; fi
echo "$staging is no longer the file this run made; it is left alone" >&2
exit 1
