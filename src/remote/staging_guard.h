#pragma once

#include <memory>
#include <string>

#include "archive_staging.h"
#include "remote_command.h"
#include "ssh_session.h"

namespace remote_backup {

// A command that waits on the server from the moment this run's staging
// archive exists: when its input ends it removes the staging file, unless it
// was told first that the removal stage has had its turn. An interruption, a
// killed run and a lost connection all end its input, so none of them
// leaves a full copy of the data in the server's /tmp, and the removal needs
// no new command once the run has been interrupted.
class StagingGuard {
 public:
  // Starts the command if the staging file is this run's. A server that
  // refuses a second command leaves the run unguarded, not failed.
  StagingGuard(SshSession& session, const std::string& archive_name, StagingOwner owner);
  ~StagingGuard();
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;

  // The removal stage has had its turn: the command ends and removes nothing.
  void release();

  // After an interruption: removes the staging file now, within the grace
  // period, and silently.
  void remove_after_interruption();

 private:
  SshSession& session_;
  std::string archive_name_;
  bool guarding_;
  std::unique_ptr<RemoteCommand> command_;
};

}  // namespace remote_backup
