#include "remote/staging_guard.h"

#include <exception>

#include "base/cancellation.h"
#include "log/log.h"
#include "remote/failure_reason.h"
#include "remote/server_scripts.h"

namespace remote_backup {
namespace {

// The guard's reply to "release" is a line or none.
constexpr std::size_t k_longest_keeper_line = 256;

// The guard ended without a status while the connection lives: killed, it
// may not have removed anything.
bool guard_died(const CommandOutcome& outcome) {
  return !outcome.exit_status && !outcome.connection_lost;
}

}  // namespace

StagingGuard::StagingGuard(SshSession& session, StagedArchive staged)
    : session_(session),
      file_(std::move(staged.file)),
      guard_(std::move(staged.guard)),
      removal_due_(file_.is_this_runs()) {}

CommandOutcome StagingGuard::tell_guard(const char* word) {
  std::unique_ptr<RemoteCommand> guard = std::move(guard_);
  if (!removal_started_) {
    guard->write_input(word);
    guard->close_input();
  }
  return guard->wait();
}

void StagingGuard::start_removal() {
  if (!guard_ || removal_started_) return;
  guard_->write_input("remove\n");
  guard_->close_input();
  removal_started_ = true;
}

void StagingGuard::make_room() {
  if (!guard_) return;
  const std::unique_ptr<RemoteCommand> guard = std::move(guard_);
  guard->write_input("release\n");
  guard->close_input();
  while (const std::optional<std::string> line = guard->read_line(k_longest_keeper_line))
    if (std::optional<StagingKeeper> keeper = parse_keeper_line(*line)) keeper_ = std::move(keeper);
  guard->wait();
}

CommandOutcome StagingGuard::remove() {
  removal_due_ = false;
  // As a new command would: a guard's channel gone with the connection
  // cannot be told anything (its server removes the file by itself). Once
  // the removal's word has left, though, the removal is under way and a
  // connection lost since is its outcome, whenever the run noticed it.
  if (!ssh_is_connected(session_.get()) && !removal_started_) session_.fail("cannot remove the archive");
  if (guard_) {
    const CommandOutcome outcome = tell_guard("remove\n");
    if (!guard_died(outcome)) return outcome;
  }
  return run_remote_command(session_, remove_staged_command(file_, keeper_));
}

void StagingGuard::remove_after_interruption() {
  if (!removal_due_) return;
  removal_due_ = false;
  const InterruptionCleanup cleanup;
  try {
    if (guard_) {
      guard_->close_input();  // no signal: the guard must live to remove the file
      if (!guard_died(guard_->wait())) return;
    }
    run_remote_command(session_, remove_staged_command(file_, keeper_));
  } catch (const std::exception&) {
    // The connection is gone or the grace period is over; a guard still
    // removes the file when its input ends.
  }
}

void delete_remote_archive(StagingGuard& guard) {
  if (!is_this_runs_or_logged(guard.file(), "Erreur lors de la suppression de l'archive : ")) return;
  const CommandOutcome outcome = guard.remove();
  if (outcome.succeeded()) {
    logger.info("Archive " + guard.file().path() + " supprimée avec succès sur la machine distante.");
  } else {
    logger.error("Erreur lors de la suppression de l'archive : " +
                 message_or(outcome.error_output, command_ending(outcome, "the removal")));
  }
}

}  // namespace remote_backup
