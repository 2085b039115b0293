#pragma once

#include <memory>
#include <optional>

#include "remote/archive_staging.h"
#include "remote/server_scripts.h"
#include "remote/staging_file.h"
#include "ssh/remote_command.h"
#include "ssh/ssh_session.h"

namespace remote_backup {

// This run's staging file on the server from its creation to its removal,
// and the creation command that keeps waiting as its guard: when the
// command's input ends without the word "remove" or "release" (an
// interruption, a killed run, a lost connection, a dead link) it removes the
// file, and only the file it made. So no moment between the claim and the
// removal leaves a full copy of the data in the server's /tmp, and the
// removal stage needs no command of its own.
//
// A server that allows one session at a time cannot run the guard and the
// download together: make_room() then releases the guard, which leaves a
// keeper in its place (a process that removes the file when the
// connection ends), and the run removes the file with a command of its
// own, which ends the keeper first.
class StagingGuard {
 public:
  StagingGuard(SshSession& session, StagedArchive staged);
  // Unwinding without remove() (an error of the run) ends the guard's
  // input with its channel: the server removes the file.
  ~StagingGuard() = default;
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;

  const StagingFile& file() const { return file_; }

  // The server refused another channel: ends the guard, leaving the file
  // to the run and to the keeper the guard names.
  void make_room();

  // The download has the whole file: the guard may start the removal now,
  // while the download ends (a round trip on long links); remove() reads
  // its outcome. The removal stage runs whatever the copy's outcome anyway.
  void start_removal();

  // The removal stage: removes this run's file, through the guard while it
  // runs.
  CommandOutcome remove();

  // After an interruption: removes this run's file now, within the grace
  // period, and silently.
  void remove_after_interruption();

 private:
  // Tells the guard `word` and waits for it to end.
  CommandOutcome tell_guard(const char* word);

  SshSession& session_;
  StagingFile file_;
  // The creation command, running only while the file is this run's.
  std::unique_ptr<RemoteCommand> guard_;
  // What keeps watch in the guard's place once it has been released.
  std::optional<StagingKeeper> keeper_;
  // This run's file, not removed yet.
  bool removal_due_;
  bool removal_started_ = false;
};

// Removes the staging archive if it is this run's and logs the outcome.
void delete_remote_archive(StagingGuard& guard);

}  // namespace remote_backup
