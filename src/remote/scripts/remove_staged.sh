# shellcheck shell=sh source-path=SCRIPTDIR
# Removes the staging file if it is still the one a run made. Run by
# /bin/sh on the server, whatever the login shell, when no guard holds it.
#   $1 the staging path, $2 the inode number the run was told; $3 and $4
#   the process id and start of the keeper a released guard left in its
#   place (see stage_archive.sh), when there is one.
staging=$1 identity=$2 keeper=${3:-} keeper_start=${4:-}
trap '' PIPE
# shellcheck source=staged_file.sh
. "${0%/*}/staged_file.sh"
# shellcheck source=processes.sh
. "${0%/*}/processes.sh"
if [ -n "$keeper" ] && still_ours; then
  # rm as a child, so that once the file is gone the keeper goes too, at
  # once rather than at its next look; a removal that failed leaves it
  # watching.
  rm -- "$staging"
  removed=$?
  if ! still_ours && is_process "$keeper" "$keeper_start"; then kill -USR1 "$keeper"; fi
  exit $removed
fi
remove_as_asked
