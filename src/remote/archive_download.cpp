#include "remote/archive_download.h"

#include <exception>

#include "log/log.h"
#include "log/progress.h"
#include "remote/local_archive_file.h"

namespace remote_backup {

std::string local_archive_path(const std::string& local_folder, const std::string& archive_name) {
  if (local_folder.empty() || local_folder.back() == '/') return local_folder + archive_name;
  return local_folder + "/" + archive_name;
}

void copy_archive_to_local(ScpClient& copy_client, const StagingFile& staging, const std::string& local_folder) {
  if (!is_this_runs_or_logged(staging, "Erreur lors de la copie de l'archive : ")) return;
  const std::string local_path = local_archive_path(local_folder, staging.archive_name());
  ProgressDisplay display;
  ScpClient::Progress show_progress;
  if (logger.shows_status())
    show_progress = [&](std::uint64_t received, std::uint64_t total) {
      display.maybe_show([&](Elapsed elapsed) { return format_transfer_status(received, total, elapsed); });
    };
  try {
    ArchiveFileWriter file(local_path);
    copy_client.download(
        staging.path(), [&](const char* data, std::size_t size) { file.write(data, size); }, show_progress);
    file.commit();
    logger.info("Archive copiée avec succès vers " + local_path);
  } catch (const std::exception& error) {
    logger.error(std::string("Erreur lors de la copie de l'archive : ") + error.what());
  }
}

}  // namespace remote_backup
