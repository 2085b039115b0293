// The off-site step in the metrics: its last success kept across runs that
// fail or skip it, the count of archives not yet off-site, and nothing of
// it for an instance without OFFSITE.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "service/metrics_text.h"

namespace remote_backup {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

RunOutcome good_run_at(std::int64_t end_ms) {
  RunOutcome run;
  run.success = true;
  run.start_ms = end_ms - 1000;
  run.end_ms = end_ms;
  run.archive_size = 100;
  run.offsite = true;
  return run;
}

TEST(OffsiteMetrics, LastSuccessStaysThroughAFailedStepAndTheCountFollowsTheStep) {
  RunOutcome uploaded = good_run_at(1798938062417);
  uploaded.offsite_ran = true;
  uploaded.offsite_success = true;
  const RunMetrics first = metrics_after_run({}, uploaded);

  RunOutcome refused = good_run_at(1799024462000);
  refused.success = false;  // the step failed the run
  refused.offsite_ran = true;
  refused.archives_not_yet_offsite = 2;
  const RunMetrics second = metrics_after_run(read_metrics_state(render_metrics_state(first.history)), refused);
  EXPECT_EQ(second.history.last_offsite_success_ms, 1798938062417);
  EXPECT_EQ(second.history.archives_not_yet_offsite, 2u);

  // A backup that failed never reaches the step: what it last said stays.
  RunOutcome no_backup = good_run_at(1799110862000);
  no_backup.success = false;
  const RunMetrics third = metrics_after_run(read_metrics_state(render_metrics_state(second.history)), no_backup);
  const std::string text = render_metrics("nas", third);
  EXPECT_THAT(text,
              HasSubstr("\nremote_backup_last_offsite_success_timestamp_seconds{backup=\"nas\"} 1798938062.417\n"));
  EXPECT_THAT(text, HasSubstr("\nremote_backup_archives_not_yet_offsite{backup=\"nas\"} 2\n"));
  EXPECT_THAT(text, HasSubstr("# TYPE remote_backup_archives_not_yet_offsite gauge\n"));
}

TEST(OffsiteMetrics, AnInstanceWithoutOffsiteShowsNone) {
  RunOutcome run = good_run_at(1798938062417);
  run.offsite = false;
  const std::string text = render_metrics("nas", metrics_after_run({}, run));
  EXPECT_THAT(text, Not(HasSubstr("offsite")));
  EXPECT_THAT(render_metrics_state(metrics_after_run({}, run).history), Not(HasSubstr("offsite")));
}

}  // namespace
}  // namespace remote_backup
