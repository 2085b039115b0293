#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace remote_backup {

// Times are whole milliseconds of Unix time; the text says seconds with
// three decimals, in the C locale ("1767402000.417").

// What only earlier runs know: the ends of the last success and failure,
// the sizes of the last two good archives (0: none known).
struct MetricsHistory {
  std::int64_t last_success_ms = 0;
  std::int64_t last_failure_ms = 0;
  std::uint64_t last_good_size = 0;
  std::uint64_t previous_good_size = 0;
  // The off-site step's: its last end without failure, and how many kept
  // good archives were not yet off-site when it last ran.
  std::int64_t last_offsite_success_ms = 0;
  std::uint64_t archives_not_yet_offsite = 0;

  bool operator==(const MetricsHistory&) const = default;
};

// How a run ended, as the runner saw it.
struct RunOutcome {
  bool success = false;
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  // The size of the archive the run made, even a failed run's (0: none).
  std::uint64_t archive_size = 0;
  // The instance asks for off-site copies; the step ran (after a good
  // backup) and how it ended.
  bool offsite = false;
  bool offsite_ran = false;
  bool offsite_success = false;
  std::uint64_t archives_not_yet_offsite = 0;
};

// The values of the metrics file after a run.
struct RunMetrics {
  MetricsHistory history;  // with this run in it
  bool last_run_success = false;
  std::int64_t last_run_ms = 0;
  std::int64_t last_run_duration_ms = 0;  // never negative: a clock set back gives 0
  std::uint64_t last_archive_size = 0;
  bool offsite = false;  // the off-site metrics are written

  bool operator==(const RunMetrics&) const = default;
};

RunMetrics metrics_after_run(const MetricsHistory& before, const RunOutcome& run);

// The file for the textfile collector of Prometheus' node exporter, every
// metric a gauge labelled backup="INSTANCE", the instance's backslashes,
// double quotes and line feeds escaped as the text format wants.
std::string render_metrics(std::string_view instance, const RunMetrics& metrics);

// The history read back from a metrics file written before (by this code or
// an older package, whose numbers may have a decimal comma): a value that
// is missing or unreadable is 0.
MetricsHistory read_metrics_history(std::string_view metrics_file_text);

// The history kept in the instance's state folder after every run, whether
// or not a metrics folder is set and writable, so the last failure is known
// to the first metrics file written after it. One "name value" line each,
// the metrics' names and numbers:
//   last_success_timestamp_seconds 1767402000.417
std::string render_metrics_state(const MetricsHistory& history);
MetricsHistory read_metrics_state(std::string_view state_file_text);

// Where a run takes its history from: the state file when there is one,
// else the metrics file an older package wrote, else nothing known.
MetricsHistory earlier_history(const std::optional<std::string>& state_file_text,
                               const std::optional<std::string>& metrics_file_text);

}  // namespace remote_backup
