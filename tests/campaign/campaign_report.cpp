/*
 * Turns finished runs into text: run_line() writes one line from a plan and its record, while
 * CampaignTally adds up the same pairs over a campaign for summary() to print. Both name a run's
 * end through ending_of(), so an ending reads the same in a line and in the totals. Both ask
 * has_moment() first, so a fault without a moment is neither shown nor counted as applied or
 * missed.
 */
#include "campaign/campaign_report.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace campaign {
namespace {

std::string ending_of(const RunOutcome& outcome) {
  // The limit is tested first: the harness ends such a run with SIGKILL, which could otherwise
  // read as a death by signal.
  if (outcome.stopped_at_limit) return "stopped at the limit";
  if (outcome.killed_by != 0) return std::string("died of SIG") + sigabbrev_np(outcome.killed_by);
  return "exit " + std::to_string(outcome.exit_code);
}

// "04:58:42,676": a moment as the records write it, to read beside them.
std::string time_of_day(std::chrono::system_clock::time_point moment) {
  const std::time_t whole = std::chrono::system_clock::to_time_t(moment);
  std::tm local{};
  ::localtime_r(&whole, &local);
  char text[32];
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count() % 1000;
  std::snprintf(text, sizeof text, "%02d:%02d:%02d,%03d", local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(milliseconds));
  return text;
}

std::string seconds(std::chrono::milliseconds duration) {
  // Cut to a tenth, not rounded: 12,390 ms gives 12 and 390 / 100 = 3, so "12.3 s".
  return std::to_string(duration.count() / 1000) + "." + std::to_string(duration.count() % 1000 / 100) + " s";
}

template <typename Counts>
std::string listed(const Counts& counts) {
  std::string text;
  // Names come in the map's sorted order, as in "3 exit 0, 1 exit 1"; no entry at all gives
  // "none".
  for (const auto& [name, count] : counts) text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + name;
  return text.empty() ? "none" : text;
}

}  // namespace

std::string run_line(const RunPlan& plan, const RunRecord& record) {
  std::string line = "run " + std::to_string(plan.index) + " | " + describe(plan.server) + " | " +
                     describe(plan.folder) + " | " + describe(plan.fault);
  if (has_moment(plan.fault)) {
    line += record.fault.applied ? " | applied (" + record.fault.detail + ") at " + time_of_day(record.fault.at) +
                                       " in the " + record.landed
                                 : " | not applied: " + record.fault.detail;
  }
  return line + " | " + ending_of(record.outcome) + " | " + seconds(record.outcome.duration);
}

void CampaignTally::add(const RunPlan& plan, const RunRecord& record, const std::vector<Violation>& violations) {
  ++runs_;
  violations_ += violations.size();
  for (const Violation& violation : violations) ++by_kind_[violation.kind];
  if (has_moment(plan.fault)) {
    ++faults_planned_;
    if (record.fault.applied) {
      ++faults_applied_;
      // Only applied faults get here, so the counts in landed_ add up to faults_applied_.
      ++landed_[record.landed];
    }
  }
  ++endings_[ending_of(record.outcome)];
}

std::string CampaignTally::summary(std::uint64_t seed, std::chrono::seconds took) const {
  return "fault campaign, seed " + std::to_string(seed) + ": " + std::to_string(runs_) + " runs in " +
         std::to_string(took.count()) + " s; " + std::to_string(violations_) + " violations (" + listed(by_kind_) +
         "); faults at a moment applied " + std::to_string(faults_applied_) + " of " + std::to_string(faults_planned_) +
         ", landed in: " + listed(landed_) + "; endings: " + listed(endings_);
}

}  // namespace campaign
