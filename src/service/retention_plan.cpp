#include "service/retention_plan.h"

#include <functional>
#include <map>

#include "service/archive_names.h"

namespace remote_backup {

namespace {

// A name is in the future once it is later than now plus this (the civil
// day after: a run never starts later than the clock it is named from).
constexpr std::int64_t k_future_margin_seconds = 86400;

using PeriodOf = std::function<std::int64_t(const CivilDateTime&)>;

std::int64_t day_of(const CivilDateTime& time) {
  return days_since_epoch(time.year, time.month, time.day);
}

// The ISO week as one number: its week-based year, then its week.
std::int64_t week_of(const CivilDateTime& time) {
  const IsoWeek week = iso_week(time.year, time.month, time.day);
  return std::int64_t{week.year} * 100 + week.week;
}

std::int64_t month_of(const CivilDateTime& time) {
  return std::int64_t{time.year} * 12 + time.month;
}

std::int64_t year_of(const CivilDateTime& time) {
  return time.year;
}

// The archives under archive names, each once, newest first.
std::vector<PlannedArchive> archives_newest_first(const std::vector<FoundArchive>& archives) {
  std::map<std::string, bool, std::greater<>> unique;
  for (const FoundArchive& archive : archives)
    if (is_archive_name(archive.name)) unique.emplace(archive.name, archive.good);
  std::vector<PlannedArchive> planned;
  for (const auto& [name, good] : unique) {
    PlannedArchive archive;
    archive.name = name;
    archive.time = *archive_name_time(name);
    archive.good = good;
    planned.push_back(std::move(archive));
  }
  return planned;
}

void keep_as(PlannedArchive& archive, RetentionReason reason) {
  archive.keep = true;
  archive.reason = reason;
}

// The newest good archive of each period, for at most `count` periods that
// have one; a period whose newest was kept by an earlier rule is seen, not
// counted. `good` is newest first; `kept` marks what earlier rules kept.
void apply_period_rule(std::vector<PlannedArchive*>& good, std::vector<bool>& kept, std::uint64_t count,
                       const PeriodOf& period_of, RetentionReason reason) {
  std::uint64_t periods_kept = 0;
  std::optional<std::int64_t> last_period;
  for (std::size_t index = 0; index < good.size() && periods_kept < count; ++index) {
    const std::int64_t period = period_of(good[index]->time);
    // Newest first, so an archive of a period already met is never its newest.
    if (last_period == period) continue;
    last_period = period;
    if (kept[index]) continue;
    kept[index] = true;
    keep_as(*good[index], reason);
    ++periods_kept;
  }
}

struct PeriodRule {
  std::optional<std::uint64_t> count;
  PeriodOf period_of;
  RetentionReason reason;
};

void apply_rules(std::vector<PlannedArchive*>& good, const RetentionPolicy& policy) {
  std::vector<bool> kept(good.size(), false);
  for (std::size_t index = 0; index < good.size() && index < policy.keep.value_or(0); ++index) {
    kept[index] = true;
    keep_as(*good[index], RetentionReason::last_good);
  }
  const PeriodRule period_rules[] = {
      {policy.keep_daily, day_of, RetentionReason::daily},
      {policy.keep_weekly, week_of, RetentionReason::weekly},
      {policy.keep_monthly, month_of, RetentionReason::monthly},
      {policy.keep_yearly, year_of, RetentionReason::yearly},
  };
  for (const PeriodRule& rule : period_rules)
    if (rule.count) apply_period_rule(good, kept, *rule.count, rule.period_of, rule.reason);
  for (std::size_t index = 0; index < good.size(); ++index)
    if (!kept[index]) {
      good[index]->keep = false;
      good[index]->reason = RetentionReason::beyond_every_rule;
    }
}

// A failed run's archive, met newest first after `newer_good` good ones.
void judge_failed_run(PlannedArchive& archive, std::uint64_t newer_good, const RetentionPolicy& policy) {
  archive.newer_good_archives = newer_good;
  if (newer_good == 0) return keep_as(archive, RetentionReason::newer_than_newest_good);
  archive.keep = newer_good < policy.good_archives_after_a_failure();
  archive.reason = archive.keep ? RetentionReason::failed_run_kept : RetentionReason::failed_run_removed;
}

}  // namespace

std::vector<FoundArchive> found_archives(const std::vector<std::string>& names_present,
                                         const std::set<std::string>& good_names) {
  std::vector<FoundArchive> archives;
  for (const std::string& name : names_present) archives.push_back({name, good_names.count(name) > 0});
  return archives;
}

std::vector<std::string> RetentionPlan::future_names() const {
  std::vector<std::string> names;
  for (const PlannedArchive& archive : archives)
    if (archive.reason == RetentionReason::in_the_future) names.push_back(archive.name);
  return names;
}

std::vector<std::string> RetentionPlan::names_to_remove() const {
  std::vector<std::string> names;
  for (const PlannedArchive& archive : archives)
    if (!archive.keep) names.push_back(archive.name);
  return names;
}

RetentionPlan plan_retention(const std::vector<FoundArchive>& archives, const RetentionPolicy& policy,
                             const CivilDateTime& now) {
  RetentionPlan plan{policy, archives_newest_first(archives)};
  const std::int64_t future_from = civil_seconds(now) + k_future_margin_seconds;
  std::vector<PlannedArchive*> present;
  for (PlannedArchive& archive : plan.archives) {
    if (civil_seconds(archive.time) > future_from) {
      keep_as(archive, RetentionReason::in_the_future);
    } else {
      keep_as(archive, RetentionReason::no_rule);
      present.push_back(&archive);
    }
  }
  if (!policy.any_rule()) return plan;
  std::vector<PlannedArchive*> good;
  for (PlannedArchive* archive : present) {
    if (archive->good)
      good.push_back(archive);
    else
      judge_failed_run(*archive, good.size(), policy);
  }
  apply_rules(good, policy);
  return plan;
}

}  // namespace remote_backup
