#pragma once

#include <memory>
#include <string>

#include "remote/staging_file.h"
#include "ssh/remote_command.h"
#include "ssh/ssh_session.h"

namespace remote_backup {

// What the creation stage leaves: the staging file and, when it is this
// run's, the creation command, still running as its guard.
struct StagedArchive {
  StagingFile file;
  std::unique_ptr<RemoteCommand> guard;
};

// Packs the remote folder into the staging archive and logs the outcome.
// When interrupted, stops the command (which removes the staging file it
// made) before passing the interruption on.
StagedArchive create_remote_archive(SshSession& connection, const std::string& remote_folder,
                                    const std::string& archive_name);

}  // namespace remote_backup
