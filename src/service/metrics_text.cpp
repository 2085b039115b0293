#include "service/metrics_text.h"

namespace remote_backup {

RunMetrics metrics_after_run(const MetricsHistory& before, const RunOutcome&) {
  return {before};
}

std::string render_metrics(std::string_view, const RunMetrics&) {
  return {};
}

MetricsHistory read_metrics_history(std::string_view) {
  return {};
}

std::string render_metrics_state(const MetricsHistory&) {
  return {};
}

MetricsHistory read_metrics_state(std::string_view) {
  return {};
}

MetricsHistory earlier_history(const std::optional<std::string>&, const std::optional<std::string>&) {
  return {};
}

}  // namespace remote_backup
