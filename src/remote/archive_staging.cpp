#include "remote/archive_staging.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <random>

#include "base/cancellation.h"
#include "base/text/bounded_text.h"
#include "log/log.h"
#include "log/progress.h"
#include "remote/failure_reason.h"
#include "remote/server_scripts.h"
#include "ssh/remote_command.h"

namespace remote_backup {
namespace {

// The creation command's own statuses for a staging path it could not
// claim; tar never ends with either.
constexpr int k_staging_path_taken = 73;
constexpr int k_staging_path_not_created = 74;
// tar stopped, or never started, to keep room in the server's /tmp; the
// command removed its file and says why on its error output.
constexpr int k_stopped_for_room = 75;

// tar's messages come before the "staged" line on the same output: a line
// longer than this is cut, and the whole kept within BoundedText's bound.
constexpr std::size_t k_longest_tar_line = 64 * 1024;

// A token no file name, tar message or earlier run can hold.
std::string new_token() {
  std::random_device source;
  const std::uint64_t value = (std::uint64_t{source()} << 32) | source();
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

struct StagedLine {
  std::string identity;
  int tar_status = -1;
};

// "staged TOKEN INODE STATUS" with this run's token, or nothing.
std::optional<StagedLine> parse_staged_line(const std::string& line, const std::string& token) {
  const std::string prefix = "staged " + token + " ";
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  const std::string rest = line.substr(prefix.size());
  const std::size_t space = rest.find(' ');
  if (space == 0 || space == std::string::npos) return std::nullopt;
  StagedLine staged{rest.substr(0, space)};
  if (staged.identity.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const char* status_end = rest.data() + rest.size();
  const auto [end, error] = std::from_chars(rest.data() + space + 1, status_end, staged.tar_status);
  if (error != std::errc() || end != status_end) return std::nullopt;
  return staged;
}

// On an interruption: stops the command, which removes the staging file it
// made, and waits for it within the grace period.
void stop_after_interruption(RemoteCommand& command) {
  const InterruptionCleanup cleanup;
  try {
    command.stop();
    command.wait();
  } catch (const std::exception&) {
    // The connection is gone: the server ends the command's input itself.
  }
}

std::string creation_failure(const CommandOutcome& outcome, const std::string& path) {
  if (outcome.exit_status == k_staging_path_taken)
    return path + " already exists on the server and was not made by this run; it is left alone";
  if (outcome.exit_status == k_stopped_for_room)
    if (const std::optional<std::string> shortage = room_shortage(outcome.error_output)) return *shortage;
  // Without the "staged" line, the output was not tar's.
  std::string text = outcome.error_output;
  if (outcome.exit_status == k_staging_path_not_created) {
    if (text.empty()) text = "cannot create " + path + " on the server";
  } else if (outcome.connection_lost) {
    text += (text.empty() || text.back() == '\n' ? "" : "\n") +
            std::string("the connection was lost before the server confirmed ") + path +
            "; the server removes what this run made";
  } else if (outcome.exit_status == 0) {
    // A login shell that could not read the command may still end with 0.
    text += (text.empty() || text.back() == '\n' ? "" : "\n") +
            std::string("the server never confirmed that this run made ") + path + "; it is left alone";
  }
  return message_or(text, command_ending(outcome, "the creation command"));
}

}  // namespace

StagedArchive create_remote_archive(SshSession& connection, const std::string& remote_folder,
                                    const std::string& archive_name) {
  ProgressDisplay display;
  std::function<void()> show_time_spent;
  if (logger.shows_status())
    show_time_spent = [&] {
      display.maybe_show(
          [](Elapsed elapsed) { return format_wait_status("Création de l'archive sur la machine distante", elapsed); });
    };
  keep_connection_on_interruption();
  const std::string token = new_token();
  // Until the command's word, whatever waits at the path is someone else's.
  StagingFile unconfirmed = StagingFile::not_this_runs(archive_name);
  auto command = std::make_unique<RemoteCommand>(connection, stage_archive_command(unconfirmed, token, remote_folder));
  BoundedText tar_text;
  std::optional<StagedLine> staged;
  try {
    while (const std::optional<std::string> line = command->read_line(k_longest_tar_line, show_time_spent)) {
      staged = parse_staged_line(*line, token);
      if (staged) break;
      if (!line->empty()) tar_text.append(*line + "\n");
    }
    if (!staged) {
      // No word from the command: whatever waits at the path is not ours.
      command->close_input();
      const CommandOutcome outcome = command->wait(show_time_spent);
      logger.error("Erreur lors de la création de l'archive : " + creation_failure(outcome, unconfirmed.path()));
      if (outcome.exit_status == k_stopped_for_room) return {StagingFile::removed_for_room(archive_name), nullptr};
      return {std::move(unconfirmed), nullptr};
    }
  } catch (const Interruption&) {
    stop_after_interruption(*command);
    throw;
  }
  StagingFile file = StagingFile::this_runs(archive_name, staged->identity);
  if (staged->tar_status == 0) {
    logger.info("Archive " + file.path() + " créée avec succès sur la machine distante.");
  } else {
    logger.error("Erreur lors de la création de l'archive : " +
                 message_or(tar_text.text(), status_ending("tar", staged->tar_status)));
  }
  return {std::move(file), std::move(command)};
}

}  // namespace remote_backup
