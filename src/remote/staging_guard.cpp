#include "staging_guard.h"

#include <exception>

#include "cancellation.h"

namespace remote_backup {
namespace {

constexpr const char* k_release = "release\n";

std::string guard_command(const std::string& archive_name) {
  return "read -r reply; [ \"$reply\" = release ] || " + discard_staging_file_command(archive_name);
}

}  // namespace

StagingGuard::StagingGuard(SshSession& session, const std::string& archive_name, StagingOwner owner)
    : session_(session), archive_name_(archive_name), guarding_(owner == StagingOwner::this_run) {
  if (!guarding_) return;
  try {
    command_ = std::make_unique<RemoteCommand>(session_, guard_command(archive_name_));
  } catch (const std::exception&) {
    // Unguarded: an interruption then removes the file with a command of its own.
  }
}

// Unwinding without release() or a removal (an error of the run) ends the
// command's input with the channel: the server removes the file.
StagingGuard::~StagingGuard() = default;

void StagingGuard::release() {
  guarding_ = false;
  if (!command_) return;
  command_->write_input(k_release);
  command_->close_input();
  command_->wait();
}

void StagingGuard::remove_after_interruption() {
  if (!guarding_) return;
  guarding_ = false;
  const InterruptionCleanup cleanup;
  try {
    if (command_) {
      command_->close_input();  // no signal: the command must live to remove the file
      command_->wait();
    } else {
      run_remote_command(session_, discard_staging_file_command(archive_name_));
    }
  } catch (const std::exception&) {
    // The connection is gone or the grace period is over; the server still
    // removes the file when the command's input ends.
  }
}

}  // namespace remote_backup
