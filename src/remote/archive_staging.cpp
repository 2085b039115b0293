#include "archive_staging.h"

#include "log.h"
#include "progress.h"
#include "remote_command.h"
#include "shell_quoting.h"
#include "text_decoding.h"

namespace remote_backup {

std::string remote_archive_path(const std::string& archive_name) {
  return "/tmp/" + archive_name;
}

std::string create_archive_command(const std::string& remote_folder, const std::string& archive_name) {
  // The staging path holds only letters, digits, '_', '.' and '/': no quoting needed.
  return "umask 077 && tar -czf " + remote_archive_path(archive_name) + " -C " + quote_for_posix_shell(remote_folder) +
         " .";
}

void create_remote_archive(SshSession& connection, const std::string& remote_folder, const std::string& archive_name) {
  ProgressDisplay display;
  std::function<void()> show_time_spent;
  if (logger.shows_status())
    show_time_spent = [&] {
      display.maybe_show(
          [](Elapsed elapsed) { return format_wait_status("Création de l'archive sur la machine distante", elapsed); });
    };
  const CommandOutcome outcome =
      run_remote_command(connection, create_archive_command(remote_folder, archive_name), show_time_spent);
  if (outcome.succeeded()) {
    logger.info("Archive " + remote_archive_path(archive_name) + " créée avec succès sur la machine distante.");
  } else {
    logger.error("Erreur lors de la création de l'archive : " + readable_server_text(outcome.error_output));
  }
}

void delete_remote_archive(SshSession& connection, const std::string& archive_name) {
  const CommandOutcome outcome = run_remote_command(connection, "rm " + remote_archive_path(archive_name));
  if (outcome.succeeded()) {
    logger.info("Archive " + remote_archive_path(archive_name) + " supprimée avec succès sur la machine distante.");
  } else {
    logger.error("Erreur lors de la suppression de l'archive : " + readable_server_text(outcome.error_output));
  }
}

}  // namespace remote_backup
