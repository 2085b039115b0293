# shellcheck shell=sh source-path=SCRIPTDIR
# Removes the staging file if it is still the one a run made. Run by
# /bin/sh on the server, whatever the login shell, when no guard holds it.
#   $1 the staging path, $2 the inode number the run was told.
staging=$1 identity=$2
trap '' PIPE
# shellcheck source=staged_file.sh
. "${0%/*}/staged_file.sh"
remove_as_asked
