#include "archive_staging.h"

#include <exception>

#include "cancellation.h"
#include "log.h"
#include "progress.h"
#include "remote_command.h"
#include "server_text.h"
#include "shell_quoting.h"

namespace remote_backup {
namespace {

// The creation command's own statuses for a staging path it could not
// claim; tar never ends with either.
constexpr int k_staging_path_taken = 73;
constexpr int k_staging_path_not_created = 74;

std::string delete_archive_command(const std::string& archive_name) {
  return "rm " + remote_archive_path(archive_name);
}

// The status the creation command ends with once stopped by the run.
constexpr int k_stopped = 143;

// Waits for the creation command. On an interruption, stops it and waits,
// within the grace period, for it to end tar and remove its staging file;
// if it had already ended with the file made, removes the file.
CommandOutcome wait_or_stop(SshSession& connection, RemoteCommand& command, std::function<void()> wait_tick,
                            const std::string& archive_name) {
  try {
    return command.wait(std::move(wait_tick));
  } catch (const Interruption&) {
    const InterruptionCleanup cleanup;
    try {
      command.stop();
      const std::optional<int> status = command.wait().exit_status;
      if (status && *status != k_stopped && *status != k_staging_path_taken && *status != k_staging_path_not_created)
        run_remote_command(connection, discard_staging_file_command(archive_name));
    } catch (const std::exception&) {
      // The connection is gone: the server ends the command's input itself.
    }
    throw;
  }
}

}  // namespace

std::string remote_archive_path(const std::string& archive_name) {
  return "/tmp/" + archive_name;
}

std::string create_archive_command(const std::string& remote_folder, const std::string& archive_name) {
  // The staging path holds only letters, digits, '_', '.' and '/': no quoting needed.
  const std::string path = remote_archive_path(archive_name);
  const std::string tar = "tar -czf " + path + " -C " + quote_for_posix_shell(remote_folder) + " .";
  // Under set -C, '>' creates with O_EXCL, which also refuses a symbolic
  // link. bash's set -C still opens an existing file that is not a regular
  // one, hence the checks of what was opened.
  const std::string claim = "if { :; } >" + path + " && [ -f " + path + " ] && [ ! -h " + path + " ] && [ -O " + path +
                            " ]; then :; elif [ -e " + path + " ] || [ -h " + path + " ]; then exit " +
                            std::to_string(k_staging_path_taken) + "; else exit " +
                            std::to_string(k_staging_path_not_created) + "; fi";
  // tar runs in the background; a watcher ends the shell when the input
  // ends, and the shell's trap ends tar and removes the claimed file.
  const std::string stop_on_request = "exec 3<&0 && trap 'kill $t $w $f 2>/dev/null; wait $t; rm -f " + path +
                                      "; exit " + std::to_string(k_stopped) + "' HUP INT TERM";
  // tar's open truncates the claimed file, and ext4 writes a file truncated
  // to nothing back to disk in full at its next close: the whole archive,
  // moments before the removal deletes it, while tar's last close waits.
  // An earlier close takes that writeback on itself, so a helper opens and
  // closes the file once while tar runs, when tar has written little yet;
  // ended, it ends its sleep too.
  const std::string early_close = "{ trap 'kill $z; exit' TERM; sleep 1 & z=$!; wait $z && kill -0 $t && : <" + path +
                                  "; } </dev/null >/dev/null 2>&1 3<&- & f=$!; ";
  return "umask 077 && set -C && " + claim + " && " + stop_on_request + " && { " + tar +
         " & t=$!; { read -r _ <&3; kill -TERM $$; } & w=$!; " + early_close +
         "wait $t; s=$?; kill $w $f 2>/dev/null; exit $s; }";
}

std::string discard_staging_file_command(const std::string& archive_name) {
  return "rm -f " + remote_archive_path(archive_name);
}

std::string not_this_runs_staging_file(const std::string& archive_name) {
  return "the file " + remote_archive_path(archive_name) + " on the server was not made by this run; it is left alone";
}

void create_remote_archive(SshSession& connection, const std::string& remote_folder, const std::string& archive_name,
                           StagingOwner& owner) {
  ProgressDisplay display;
  std::function<void()> show_time_spent;
  if (logger.shows_status())
    show_time_spent = [&] {
      display.maybe_show(
          [](Elapsed elapsed) { return format_wait_status("Création de l'archive sur la machine distante", elapsed); });
    };
  keep_connection_on_interruption();
  RemoteCommand command(connection, create_archive_command(remote_folder, archive_name));
  const CommandOutcome outcome = wait_or_stop(connection, command, show_time_spent, archive_name);
  const bool claimed = outcome.exit_status != k_staging_path_taken && outcome.exit_status != k_staging_path_not_created;
  owner = claimed ? StagingOwner::this_run : StagingOwner::not_this_run;
  if (outcome.succeeded()) {
    logger.info("Archive " + remote_archive_path(archive_name) + " créée avec succès sur la machine distante.");
  } else if (outcome.exit_status == k_staging_path_taken) {
    logger.error("Erreur lors de la création de l'archive : " + remote_archive_path(archive_name) +
                 " already exists on the server and was not made by this run; it is left alone");
  } else {
    logger.error("Erreur lors de la création de l'archive : " + readable_server_text(outcome.error_output));
  }
}

void delete_remote_archive(SshSession& connection, const std::string& archive_name, StagingOwner owner) {
  if (owner != StagingOwner::this_run) {
    logger.error("Erreur lors de la suppression de l'archive : " + not_this_runs_staging_file(archive_name));
    return;
  }
  const CommandOutcome outcome = run_remote_command(connection, delete_archive_command(archive_name));
  if (outcome.succeeded()) {
    logger.info("Archive " + remote_archive_path(archive_name) + " supprimée avec succès sur la machine distante.");
  } else {
    logger.error("Erreur lors de la suppression de l'archive : " + readable_server_text(outcome.error_output));
  }
}

}  // namespace remote_backup
