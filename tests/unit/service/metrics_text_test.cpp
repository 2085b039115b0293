// The metrics file and the history kept across runs: the text the node
// exporter reads, values read back from an older package's file (a decimal
// comma too), and the last failure known whatever the folder's history.

#include "service/metrics_text.h"

#include <gtest/gtest.h>

namespace remote_backup {
namespace {

constexpr std::int64_t k_run_end = 1798938062417;  // 2027-01-03 01:01:02.417 UTC

TEST(MetricsText, TheFileForTheTextfileCollector) {
  RunMetrics metrics;
  metrics.history = {k_run_end, 1798851600005, 123456789, 120000000};
  metrics.last_run_success = true;
  metrics.last_run_ms = k_run_end;
  metrics.last_run_duration_ms = 62417;
  metrics.last_archive_size = 123456789;
  EXPECT_EQ(render_metrics("srv\\x2ddata", metrics),
            "# HELP remote_backup_last_success_timestamp_seconds End of the last successful backup run, in Unix time "
            "(0: none known).\n"
            "# TYPE remote_backup_last_success_timestamp_seconds gauge\n"
            "remote_backup_last_success_timestamp_seconds{backup=\"srv\\\\x2ddata\"} 1798938062.417\n"
            "# HELP remote_backup_last_failure_timestamp_seconds End of the last failed backup run, in Unix time (0: "
            "none known).\n"
            "# TYPE remote_backup_last_failure_timestamp_seconds gauge\n"
            "remote_backup_last_failure_timestamp_seconds{backup=\"srv\\\\x2ddata\"} 1798851600.005\n"
            "# HELP remote_backup_last_run_success Whether the last run succeeded (1) or failed (0).\n"
            "# TYPE remote_backup_last_run_success gauge\n"
            "remote_backup_last_run_success{backup=\"srv\\\\x2ddata\"} 1\n"
            "# HELP remote_backup_last_run_timestamp_seconds End of the last run, in Unix time.\n"
            "# TYPE remote_backup_last_run_timestamp_seconds gauge\n"
            "remote_backup_last_run_timestamp_seconds{backup=\"srv\\\\x2ddata\"} 1798938062.417\n"
            "# HELP remote_backup_last_run_duration_seconds How long the last run took.\n"
            "# TYPE remote_backup_last_run_duration_seconds gauge\n"
            "remote_backup_last_run_duration_seconds{backup=\"srv\\\\x2ddata\"} 62.417\n"
            "# HELP remote_backup_last_archive_size_bytes Size of the archive the last run made (0: none).\n"
            "# TYPE remote_backup_last_archive_size_bytes gauge\n"
            "remote_backup_last_archive_size_bytes{backup=\"srv\\\\x2ddata\"} 123456789\n"
            "# HELP remote_backup_last_good_archive_size_bytes Size of the archive of the last successful run (0: "
            "none known).\n"
            "# TYPE remote_backup_last_good_archive_size_bytes gauge\n"
            "remote_backup_last_good_archive_size_bytes{backup=\"srv\\\\x2ddata\"} 123456789\n"
            "# HELP remote_backup_previous_good_archive_size_bytes Size of the archive of the successful run before "
            "the last one (0: none known).\n"
            "# TYPE remote_backup_previous_good_archive_size_bytes gauge\n"
            "remote_backup_previous_good_archive_size_bytes{backup=\"srv\\\\x2ddata\"} 120000000\n");
}

TEST(MetricsText, LabelValuesAndTimesAreWrittenAsTheFormatWants) {
  const std::pair<std::string, std::string> labels[] = {
      {"nas", "{backup=\"nas\"}"},
      {"a\"b", "{backup=\"a\\\"b\"}"},
      {"a\nb", "{backup=\"a\\nb\"}"},
      {"a\\nb", "{backup=\"a\\\\nb\"}"},
  };
  for (const auto& [instance, label] : labels) {
    const std::string text = render_metrics(instance, {});
    EXPECT_NE(text.find("remote_backup_last_run_success" + label + " 0\n"), std::string::npos) << instance;
  }
  const std::pair<std::int64_t, std::string> times[] = {
      {0, "0.000"}, {7, "0.007"}, {1000, "1.000"}, {1798938062410, "1798938062.410"}, {-5, "0.000"}};
  for (const auto& [milliseconds, text] : times) {
    RunMetrics metrics;
    metrics.last_run_ms = milliseconds;
    EXPECT_NE(
        render_metrics("nas", metrics).find("remote_backup_last_run_timestamp_seconds{backup=\"nas\"} " + text + "\n"),
        std::string::npos)
        << milliseconds;
  }
}

TEST(MetricsText, EachRunMovesTheHistoryOn) {
  struct Case {
    const char* label;
    MetricsHistory before;
    RunOutcome run;
    RunMetrics expected;
  };
  const MetricsHistory before{1000000, 2000000, 500, 400};
  const Case cases[] = {
      {"a good run", before, {true, 4000000, 4062417, 700}, {{4062417, 2000000, 700, 500}, true, 4062417, 62417, 700}},
      {"a failed run with an archive",
       before,
       {false, 4000000, 4001000, 90},
       {{1000000, 4001000, 500, 400}, false, 4001000, 1000, 90}},
      {"a failed run without one",
       before,
       {false, 4000000, 4001000, 0},
       {{1000000, 4001000, 500, 400}, false, 4001000, 1000, 0}},
      {"a clock set back during the run",
       before,
       {true, 4000000, 3990000, 700},
       {{3990000, 2000000, 700, 500}, true, 3990000, 0, 700}},
      {"the first run", {}, {true, 4000000, 4000500, 700}, {{4000500, 0, 700, 0}, true, 4000500, 500, 700}},
  };
  for (const Case& c : cases) EXPECT_EQ(metrics_after_run(c.before, c.run), c.expected) << c.label;
}

TEST(MetricsText, TheHistoryIsReadBackFromAFileWrittenBefore) {
  RunMetrics metrics;
  metrics.history = {k_run_end, 1798851600005, 123456789, 120000000};
  EXPECT_EQ(read_metrics_history(render_metrics("srv\\x2ddata", metrics)), metrics.history);
  EXPECT_EQ(read_metrics_history(render_metrics("a \"b\" {c} d", metrics)), metrics.history);

  // An older package under a French LANG wrote decimal commas.
  const std::string older =
      "# HELP remote_backup_last_success_timestamp_seconds End.\n"
      "remote_backup_last_success_timestamp_seconds{backup=\"nas\"} 1798938062,417\n"
      "remote_backup_last_failure_timestamp_seconds{backup=\"nas\"} 1798851600,5\n"
      "remote_backup_last_good_archive_size_bytes{backup=\"nas\"} 123456789\n"
      "remote_backup_previous_good_archive_size_bytes{backup=\"nas\"} 120000000\n";
  EXPECT_EQ(read_metrics_history(older), (MetricsHistory{k_run_end, 1798851600500, 123456789, 120000000}));

  const std::string unreadable =
      "remote_backup_last_success_timestamp_seconds{backup=\"nas\"} -5\n"
      "remote_backup_last_failure_timestamp_seconds{backup=\"nas\"} 1e9\n"
      "remote_backup_last_good_archive_size_bytes{backup=\"nas\"} 99999999999999999999999\n"
      "remote_backup_previous_good_archive_size_bytes{backup=\"nas\"} 12.\n"
      "remote_backup_last_run_success{backup=\"nas\"} 1\n";
  EXPECT_EQ(read_metrics_history(unreadable), MetricsHistory{});
  EXPECT_EQ(read_metrics_history(""), MetricsHistory{});
}

TEST(MetricsText, TheStateFileReadsBackAndComesFirst) {
  const MetricsHistory history{k_run_end, 1798851600005, 123456789, 120000000};
  const std::string state = render_metrics_state(history);
  EXPECT_EQ(state,
            "last_success_timestamp_seconds 1798938062.417\n"
            "last_failure_timestamp_seconds 1798851600.005\n"
            "last_good_archive_size_bytes 123456789\n"
            "previous_good_archive_size_bytes 120000000\n");
  EXPECT_EQ(read_metrics_state(state), history);

  RunMetrics older_file;
  older_file.history = {5000, 6000, 7, 8};
  const std::string metrics_file = render_metrics("nas", older_file);
  EXPECT_EQ(earlier_history(state, metrics_file), history);
  EXPECT_EQ(earlier_history(std::nullopt, metrics_file), older_file.history);
  EXPECT_EQ(earlier_history(std::nullopt, std::nullopt), MetricsHistory{});
  EXPECT_EQ(earlier_history(std::string(), metrics_file), MetricsHistory{});  // an empty state knows nothing
}

// Runs fail while no metrics folder exists (or it cannot be written); the
// first file written afterwards still knows the last failure, because the
// state file was kept after every run.
TEST(MetricsText, TheLastFailureIsKnownWhateverTheMetricsFolderSaw) {
  std::optional<std::string> state;
  std::optional<std::string> metrics_file;
  const struct {
    bool success;
    bool metrics_folder_writable;
  } runs[] = {{true, false}, {false, false}, {false, false}, {true, true}, {false, true}, {true, true}};
  std::int64_t end = 1798938000000;
  for (const auto& run : runs) {
    end += 86400000;
    const RunMetrics metrics =
        metrics_after_run(earlier_history(state, metrics_file), {run.success, end - 60000, end, 1000});
    state = render_metrics_state(metrics.history);
    if (run.metrics_folder_writable) metrics_file = render_metrics("nas", metrics);
    if (run.success && run.metrics_folder_writable) {
      ASSERT_EQ(read_metrics_history(*metrics_file).last_failure_ms, end - 86400000) << "run ending at " << end;
    }
  }
  EXPECT_EQ(read_metrics_history(*metrics_file),
            (MetricsHistory{1798938000000 + 6 * 86400000LL, 1798938000000 + 5 * 86400000LL, 1000, 1000}));
}

}  // namespace
}  // namespace remote_backup
