#pragma once

#include <memory>
#include <string>

#include "ssh/remote_command.h"
#include "ssh/ssh_session.h"

namespace remote_backup {

// Whose file waits at the staging path. The creation stage fills it in; the
// download and removal stages touch the file only when this run made it.
// Another client's run started in the same second, a leftover or a file
// planted by another account of the server must be left alone: reading it
// would back up someone else's content, removing it would break their run.
// Only the creation command's own word makes it this run's (see
// stage_archive_command); anything else leaves it someone else's.
enum class StagingOwner { this_run, not_this_run };

// Where the archive waits on the server: "/tmp/" and the archive name.
std::string remote_archive_path(const std::string& archive_name);

// The command that runs src/remote/scripts/stage_archive.sh on the server:
// it claims the staging path exclusively (failing at once on anything found
// there), packs `remote_folder` into it with tar, prints "staged TOKEN
// INODE STATUS" with `token`, then guards the file until told "remove" or
// "release" on its input; the end of its input or a signal removes it.
std::string stage_archive_command(const std::string& remote_folder, const std::string& archive_name,
                                  const std::string& token);

// The command that removes the staging file if its inode number is still
// `identity` (src/remote/scripts/remove_staged.sh).
std::string remove_staged_command(const std::string& archive_name, const std::string& identity);

// What the creation stage leaves: whose file it is and, when it is this
// run's, the creation command, still running as its guard.
struct StagedArchive {
  StagingOwner owner = StagingOwner::not_this_run;
  std::string identity;  // the file's inode number on the server
  std::unique_ptr<RemoteCommand> guard;
};

// Packs the remote folder into the staging archive and logs the outcome.
// When interrupted, stops the command (which removes the staging file it
// made) before passing the interruption on.
StagedArchive create_remote_archive(SshSession& connection, const std::string& remote_folder,
                                    const std::string& archive_name);

// The description of a staging file this run did not make.
std::string not_this_runs_staging_file(const std::string& archive_name);

}  // namespace remote_backup
