/*
 * Brings the run's outcome into the saved history and writes it out twice: to the state folder
 * and, when a metrics folder is set, as the file Prometheus' collector reads. The two folders fail
 * apart from each other, and a SystemError from either becomes a line in the returned list instead
 * of leaving the function.
 */
#include "service/metrics_files.h"

#include <optional>

#include "service/open_folder.h"
#include "service/system_error.h"

namespace remote_backup {

std::vector<std::string> write_metrics_files(const InstanceSettings& settings, const RunOutcome& outcome) {
  std::vector<std::string> trouble;
  const std::string metrics_name = "remote-backup-" + settings.instance + ".prom";
  std::optional<OpenFolder> metrics_folder;
  std::optional<std::string> earlier_metrics;
  if (!settings.metrics_folder.empty()) {
    try {
      metrics_folder.emplace(OpenFolder::open(settings.metrics_folder));
      // Read before anything is written, since this text stands in when the state folder gives no
      // history.
      earlier_metrics = metrics_folder->read_text(metrics_name);
    } catch (const SystemError& error) {
      trouble.push_back("Métriques non écrites : " + std::string(error.what()));
      // Without the folder the last step is skipped, so its failure is reported once.
      metrics_folder.reset();
    }
  }
  RunMetrics metrics;
  try {
    const OpenFolder state = OpenFolder::open(settings.state_folder);
    metrics = metrics_after_run(earlier_history(state.read_text(k_metrics_history_file), earlier_metrics), outcome);
    state.replace_text(k_metrics_history_file, render_metrics_state(metrics.history), 0600);
  } catch (const SystemError& error) {
    trouble.push_back("Historique des métriques non gardé : " + std::string(error.what()));
    metrics = metrics_after_run(read_metrics_history(earlier_metrics.value_or("")), outcome);
  }
  if (!metrics_folder) return trouble;
  try {
    // The collector runs as another account.
    metrics_folder->replace_text(metrics_name, render_metrics(settings.instance, metrics), 0644);
  } catch (const SystemError& error) {
    trouble.push_back("Métriques non écrites : " + std::string(error.what()));
  }
  return trouble;
}

}  // namespace remote_backup
