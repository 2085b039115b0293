/*
 * Turns a run's outcome and the history before it into new metrics, and writes and reads the two
 * text forms that carry the history to the next run. metrics_after_run does the arithmetic;
 * render_metrics writes the labelled gauges and render_metrics_state the plain name and value
 * lines. Both readers split a line in their own way, then share read_history_value and
 * thousandths_of, so one set of names and one number rule serve both forms. Nothing here opens a
 * file or asks a clock.
 */
#include "service/metrics_text.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "base/text/text_lines.h"

namespace remote_backup {

namespace {

// Written and read back through the same constants: after a renaming, values saved under the old
// name would no longer be found and would read 0.
constexpr std::string_view k_last_success = "last_success_timestamp_seconds";
constexpr std::string_view k_last_failure = "last_failure_timestamp_seconds";
constexpr std::string_view k_last_good_size = "last_good_archive_size_bytes";
constexpr std::string_view k_previous_good_size = "previous_good_archive_size_bytes";
constexpr std::string_view k_last_offsite_success = "last_offsite_success_timestamp_seconds";
constexpr std::string_view k_not_yet_offsite = "archives_not_yet_offsite";
constexpr std::string_view k_metric_prefix = "remote_backup_";

// Milliseconds as seconds with three decimals; a time before 1970 reads 0.
std::string seconds_text(std::int64_t milliseconds) {
  milliseconds = std::max<std::int64_t>(milliseconds, 0);
  // Adding 1000 and dropping the first digit keeps the leading zeros: 5 ms gives 1005, then "005",
  // so 2005 ms reads 2.005.
  const std::string thousandths = std::to_string(1000 + milliseconds % 1000).substr(1);
  return std::to_string(milliseconds / 1000) + "." + thousandths;
}

std::string escaped_label_value(std::string_view value) {
  std::string escaped;
  for (const char c : value) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  }
  return escaped;
}

// A number as the files write it: digits, then a decimal point or comma
// and digits. Its value in thousandths, or nothing when it is not such a
// number or too large to hold.
std::optional<std::uint64_t> thousandths_of(std::string_view text) {
  const std::size_t point = text.find_first_of(".,");
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? "" : text.substr(point + 1);
  // A point needs digits on both sides: "5" passes, while "", ".5" and "5." do not.
  if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return std::nullopt;
  // The bound leaves room for the later factor of 1000, and lets the result go into a signed
  // 64-bit time unchanged.
  constexpr std::uint64_t k_most = std::numeric_limits<std::int64_t>::max() / 1000;
  std::uint64_t value = 0;
  for (const char c : whole) {
    // Tested before the digit is added: the largest value let through, times ten plus 9, is still
    // at most k_most. A sign, an exponent or a blank makes the number unreadable.
    if (c < '0' || c > '9' || value > (k_most - 9) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  std::uint64_t parts = 0;
  // Digits after the third are checked but not counted, so "1,5" gives 1500 and "2.0009" gives
  // 2000.
  for (std::size_t index = 0; index < fraction.size(); ++index) {
    if (fraction[index] < '0' || fraction[index] > '9') return std::nullopt;
    if (index < 3)
      parts += static_cast<std::uint64_t>(fraction[index] - '0') * (index == 0 ? 100 : index == 1 ? 10 : 1);
  }
  return value * 1000 + parts;
}

// Sets `history`'s field called `name` from `value`; an unreadable value
// leaves it as it is.
void read_history_value(MetricsHistory& history, std::string_view name, std::string_view value) {
  const std::optional<std::uint64_t> thousandths = thousandths_of(value);
  if (!thousandths) return;
  // Times stay in thousandths, which are milliseconds; sizes and counts are divided back to whole
  // units, so "700" arrives as 700000 and is stored as 700. An unknown name matches nothing and
  // changes nothing.
  if (name == k_last_success) history.last_success_ms = static_cast<std::int64_t>(*thousandths);
  if (name == k_last_failure) history.last_failure_ms = static_cast<std::int64_t>(*thousandths);
  if (name == k_last_good_size) history.last_good_size = *thousandths / 1000;
  if (name == k_previous_good_size) history.previous_good_size = *thousandths / 1000;
  if (name == k_last_offsite_success) history.last_offsite_success_ms = static_cast<std::int64_t>(*thousandths);
  if (name == k_not_yet_offsite) history.archives_not_yet_offsite = *thousandths / 1000;
}

struct Gauge {
  std::string_view name;  // after "remote_backup_"
  std::string_view help;
  std::string value;
};

}  // namespace

RunMetrics metrics_after_run(const MetricsHistory& before, const RunOutcome& run) {
  RunMetrics metrics{before, run.success, run.end_ms, std::max<std::int64_t>(run.end_ms - run.start_ms, 0),
                     run.archive_size};
  if (run.success) {
    metrics.history.last_success_ms = run.end_ms;
    // Taken from `before`, so the order of these lines does not matter: with 500 known and a run
    // of 700, previous becomes 500 and last 700. A failed run leaves both sizes alone, whatever
    // archive it made.
    metrics.history.previous_good_size = before.last_good_size;
    metrics.history.last_good_size = run.archive_size;
  } else {
    metrics.history.last_failure_ms = run.end_ms;
  }
  metrics.offsite = run.offsite;
  // A run without the off-site step keeps the earlier count, and the time below moves only on a
  // success.
  if (run.offsite_ran) metrics.history.archives_not_yet_offsite = run.archives_not_yet_offsite;
  if (run.offsite_success) metrics.history.last_offsite_success_ms = run.end_ms;
  return metrics;
}

std::string render_metrics(std::string_view instance, const RunMetrics& metrics) {
  const MetricsHistory& history = metrics.history;
  std::vector<Gauge> gauges = {
      {k_last_success, "End of the last successful backup run, in Unix time (0: none known).",
       seconds_text(history.last_success_ms)},
      {k_last_failure, "End of the last failed backup run, in Unix time (0: none known).",
       seconds_text(history.last_failure_ms)},
      {"last_run_success", "Whether the last run succeeded (1) or failed (0).", metrics.last_run_success ? "1" : "0"},
      {"last_run_timestamp_seconds", "End of the last run, in Unix time.", seconds_text(metrics.last_run_ms)},
      {"last_run_duration_seconds", "How long the last run took.", seconds_text(metrics.last_run_duration_ms)},
      {"last_archive_size_bytes", "Size of the archive the last run made (0: none).",
       std::to_string(metrics.last_archive_size)},
      {k_last_good_size, "Size of the archive of the last successful run (0: none known).",
       std::to_string(history.last_good_size)},
      {k_previous_good_size, "Size of the archive of the successful run before the last one (0: none known).",
       std::to_string(history.previous_good_size)},
  };
  if (metrics.offsite) {
    gauges.push_back({k_last_offsite_success, "End of the last off-site step without failure, in Unix time (0: none).",
                      seconds_text(history.last_offsite_success_ms)});
    gauges.push_back({k_not_yet_offsite, "Good archives kept here whose encrypted copy is not yet off-site.",
                      std::to_string(history.archives_not_yet_offsite)});
  }
  const std::string label = "{backup=\"" + escaped_label_value(instance) + "\"} ";
  std::string text;
  for (const Gauge& gauge : gauges) {
    const std::string name = std::string(k_metric_prefix) + std::string(gauge.name);
    text += "# HELP " + name + " " + std::string(gauge.help) + "\n# TYPE " + name + " gauge\n" + name + label +
            gauge.value + "\n";
  }
  return text;
}

MetricsHistory read_metrics_history(std::string_view metrics_file_text) {
  MetricsHistory history;
  for_each_line(metrics_file_text, [&](std::string_view line) {
    if (!line.starts_with(k_metric_prefix)) return;
    const std::size_t brace = line.find('{');
    // The last blank, not the first, since the label may hold blanks of its own: after {backup="my
    // site"} 12.500 the value is still 12.500.
    const std::size_t space = line.rfind(' ');
    if (brace == std::string_view::npos || space == std::string_view::npos || space < brace) return;
    const std::string_view name = line.substr(k_metric_prefix.size(), brace - k_metric_prefix.size());
    // Gauges that tell of one run only, such as last_run_success, match no history name and are
    // passed over; of a repeated name the last readable value stays.
    read_history_value(history, name, line.substr(space + 1));
  });
  return history;
}

std::string render_metrics_state(const MetricsHistory& history) {
  std::string text = std::string(k_last_success) + " " + seconds_text(history.last_success_ms) + "\n" +
                     std::string(k_last_failure) + " " + seconds_text(history.last_failure_ms) + "\n" +
                     std::string(k_last_good_size) + " " + std::to_string(history.last_good_size) + "\n" +
                     std::string(k_previous_good_size) + " " + std::to_string(history.previous_good_size) + "\n";
  // The off-site values only when known: a missing line reads 0.
  if (history.last_offsite_success_ms != 0)
    text += std::string(k_last_offsite_success) + " " + seconds_text(history.last_offsite_success_ms) + "\n";
  if (history.archives_not_yet_offsite != 0)
    text += std::string(k_not_yet_offsite) + " " + std::to_string(history.archives_not_yet_offsite) + "\n";
  return text;
}

MetricsHistory read_metrics_state(std::string_view state_file_text) {
  MetricsHistory history;
  for_each_line(state_file_text, [&](std::string_view line) {
    // There is no label here, so the first blank parts name and value; a line without one is
    // skipped.
    const std::size_t space = line.find(' ');
    if (space != std::string_view::npos) read_history_value(history, line.substr(0, space), line.substr(space + 1));
  });
  return history;
}

MetricsHistory earlier_history(const std::optional<std::string>& state_file_text,
                               const std::optional<std::string>& metrics_file_text) {
  // A state file that exists wins even when it is empty or partly unreadable: its missing values
  // read 0 and are not filled in from the metrics file.
  if (state_file_text) return read_metrics_state(*state_file_text);
  if (metrics_file_text) return read_metrics_history(*metrics_file_text);
  return {};
}

}  // namespace remote_backup
