// Which archives stay and which go: the rules over a folder's archives,
// one case a folder, and runs played one after another as the service
// applies the plan after each (clocks that were ahead, a year of runs).

#include "service/retention_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "service/archive_names.h"

namespace remote_backup {
namespace {

using Reason = RetentionReason;

// "20270103_010000" -> "backup_20270103_010000.tar.gz"
std::string retention_name(const std::string& stamp) {
  return "backup_" + stamp + ".tar.gz";
}

struct ExpectedArchive {
  std::string stamp;
  bool good;
  bool keep;
  Reason reason;
};

struct PlanCase {
  const char* label;
  RetentionPolicy policy;
  CivilDateTime now;
  std::vector<ExpectedArchive> archives;  // as found, newest first
};

const CivilDateTime k_retention_now{2027, 1, 10, 12, 0, 0};
constexpr bool G = true;   // a good run's archive
constexpr bool F = false;  // a failed run's
constexpr bool keep = true;
constexpr bool go = false;

RetentionPolicy keep_last(std::uint64_t count) {
  RetentionPolicy policy;
  policy.keep = count;
  return policy;
}

RetentionPolicy periods(std::optional<std::uint64_t> keep_count, std::optional<std::uint64_t> daily,
                        std::optional<std::uint64_t> weekly, std::optional<std::uint64_t> monthly,
                        std::optional<std::uint64_t> yearly) {
  return {keep_count, daily, weekly, monthly, yearly};
}

const PlanCase k_plan_cases[] = {
    {"no rule set: everything stays, the future too",
     {},
     k_retention_now,
     {{"20270301_010000", G, keep, Reason::in_the_future},
      {"20270110_010000", F, keep, Reason::no_rule},
      {"20270109_010000", G, keep, Reason::no_rule},
      {"19991231_235959", G, keep, Reason::no_rule}}},
    {"KEEP keeps the newest good ones",
     keep_last(2),
     k_retention_now,
     {{"20270110_010000", G, keep, Reason::last_good},
      {"20270109_010000", G, keep, Reason::last_good},
      {"20270108_010000", G, go, Reason::beyond_every_rule},
      {"20270107_010000", G, go, Reason::beyond_every_rule}}},
    {"a streak of failures after the newest good one removes nothing newer",
     keep_last(2),
     k_retention_now,
     {{"20270110_010000", F, keep, Reason::newer_than_newest_good},
      {"20270109_010000", F, keep, Reason::newer_than_newest_good},
      {"20270108_010000", F, keep, Reason::newer_than_newest_good},
      {"20270107_010000", G, keep, Reason::last_good},
      {"20270106_010000", G, keep, Reason::last_good},
      {"20270105_010000", G, go, Reason::beyond_every_rule}}},
    {"a failed run's archive goes once KEEP newer good ones exist",
     keep_last(2),
     k_retention_now,
     {{"20270110_010000", G, keep, Reason::last_good},
      {"20270109_010000", F, keep, Reason::failed_run_kept},
      {"20270108_010000", G, keep, Reason::last_good},
      {"20270107_010000", F, go, Reason::failed_run_removed},
      {"20270106_010000", G, go, Reason::beyond_every_rule}}},
    {"without KEEP a failed run's archive goes after one newer good one",
     periods(std::nullopt, 2, std::nullopt, std::nullopt, std::nullopt),
     k_retention_now,
     {{"20270110_010000", G, keep, Reason::daily},
      {"20270109_020000", F, go, Reason::failed_run_removed},
      {"20270109_010000", G, keep, Reason::daily},
      {"20270108_010000", G, go, Reason::beyond_every_rule}}},
    {"no good archive at all: everything stays",
     keep_last(1),
     k_retention_now,
     {{"20270110_010000", F, keep, Reason::newer_than_newest_good},
      {"20260110_010000", F, keep, Reason::newer_than_newest_good}}},
    {"a name in the future is kept and is never the newest",
     keep_last(1),
     k_retention_now,
     {{"20270209_120000", G, keep, Reason::in_the_future},
      {"20270209_110000", F, keep, Reason::in_the_future},
      {"20270110_010000", F, keep, Reason::newer_than_newest_good},
      {"20270109_010000", G, keep, Reason::last_good},
      {"20270108_010000", F, go, Reason::failed_run_removed},
      {"20270107_010000", G, go, Reason::beyond_every_rule}}},
    {"up to a day ahead is no future: the clock of another run may be a little ahead",
     keep_last(1),
     k_retention_now,
     {{"20270111_120001", G, keep, Reason::in_the_future},
      {"20270111_120000", G, keep, Reason::last_good},
      {"20270110_010000", G, go, Reason::beyond_every_rule}}},
    {"only future good archives: the present ones are all newer than the newest good",
     keep_last(1),
     k_retention_now,
     {{"20280101_000000", G, keep, Reason::in_the_future},
      {"20270110_010000", F, keep, Reason::newer_than_newest_good},
      {"20270101_010000", F, keep, Reason::newer_than_newest_good}}},
    {"the newest good archive of each day, for at most N days that have one",
     periods(std::nullopt, 3, std::nullopt, std::nullopt, std::nullopt),
     k_retention_now,
     {{"20270110_100000", G, keep, Reason::daily},
      {"20270110_090000", G, go, Reason::beyond_every_rule},
      {"20270105_230000", G, keep, Reason::daily},  // days without archives are not counted
      {"20270105_000000", G, go, Reason::beyond_every_rule},
      {"20261231_010000", G, keep, Reason::daily},
      {"20261230_010000", G, go, Reason::beyond_every_rule}}},
    {"a day whose newest KEEP kept is seen but not counted",
     periods(1, 2, std::nullopt, std::nullopt, std::nullopt),
     k_retention_now,
     {{"20270110_100000", G, keep, Reason::last_good},
      {"20270110_090000", G, go, Reason::beyond_every_rule},
      {"20270109_100000", G, keep, Reason::daily},
      {"20270108_100000", G, keep, Reason::daily},
      {"20270107_100000", G, go, Reason::beyond_every_rule}}},
    {"a failed run neither makes its day seen nor counts",
     periods(std::nullopt, 2, std::nullopt, std::nullopt, std::nullopt),
     k_retention_now,
     {{"20270110_100000", G, keep, Reason::daily},
      {"20270109_100000", F, go, Reason::failed_run_removed},
      {"20270108_100000", G, keep, Reason::daily},
      {"20270107_100000", G, go, Reason::beyond_every_rule}}},
    {"ISO weeks across the year's end: 2026-12-28 to 2027-01-03 is 2026-W53",
     periods(std::nullopt, std::nullopt, 2, std::nullopt, std::nullopt),
     k_retention_now,
     {{"20270103_010000", G, keep, Reason::weekly},
      {"20270101_010000", G, go, Reason::beyond_every_rule},
      {"20261231_010000", G, go, Reason::beyond_every_rule},
      {"20261228_000000", G, go, Reason::beyond_every_rule},
      {"20261227_235959", G, keep, Reason::weekly},  // a Sunday: 2026-W52
      {"20261221_000000", G, go, Reason::beyond_every_rule},
      {"20261220_010000", G, go, Reason::beyond_every_rule}}},
    {"months and years, each rule after the others",
     periods(std::nullopt, 1, std::nullopt, 2, 2),
     k_retention_now,
     {{"20270110_010000", G, keep, Reason::daily},  // January seen by the daily rule, 2027 too
      {"20270102_010000", G, go, Reason::beyond_every_rule},
      {"20261215_010000", G, keep, Reason::monthly},
      {"20261130_010000", G, keep, Reason::monthly},
      {"20261031_010000", G, go, Reason::beyond_every_rule},  // 2026 seen by the monthly rule
      {"20250601_010000", G, keep, Reason::yearly},
      {"20250101_010000", G, go, Reason::beyond_every_rule},
      {"20241231_235959", G, keep, Reason::yearly},
      {"20230101_000000", G, go, Reason::beyond_every_rule}}},  // a third year
    {"a day of 25 hours (summer time ends) is still one day: periods come from the names",
     periods(std::nullopt, 1, std::nullopt, std::nullopt, std::nullopt),
     k_retention_now,
     {{"20261025_023000", G, keep, Reason::daily},
      {"20261025_021500", G, go, Reason::beyond_every_rule},
      {"20261024_235959", G, go, Reason::beyond_every_rule}}},
};

TEST(RetentionPlan, EachArchiveStaysOrGoesByItsRule) {
  for (const PlanCase& c : k_plan_cases) {
    std::vector<FoundArchive> found;
    // Given oldest first, as a folder's sorted names: the plan sorts them.
    for (auto archive = c.archives.rbegin(); archive != c.archives.rend(); ++archive)
      found.push_back({retention_name(archive->stamp), archive->good});
    const RetentionPlan plan = plan_retention(found, c.policy, c.now);
    ASSERT_EQ(plan.archives.size(), c.archives.size()) << c.label;
    for (std::size_t index = 0; index < c.archives.size(); ++index) {
      const ExpectedArchive& expected = c.archives[index];
      const PlannedArchive& planned = plan.archives[index];
      EXPECT_EQ(planned.name, retention_name(expected.stamp)) << c.label;
      EXPECT_EQ(planned.keep, expected.keep) << c.label << ": " << expected.stamp;
      EXPECT_EQ(planned.reason, expected.reason) << c.label << ": " << expected.stamp;
    }
  }
}

TEST(RetentionPlan, CountsTheNewerGoodArchivesOfAFailedRun) {
  const std::vector<FoundArchive> found = {{retention_name("20270101_010000"), false},
                                           {retention_name("20270102_010000"), true},
                                           {retention_name("20270103_010000"), true},
                                           {retention_name("20270104_010000"), true},
                                           {retention_name("20270301_010000"), true}};  // in the future
  const RetentionPlan plan = plan_retention(found, keep_last(3), k_retention_now);
  ASSERT_EQ(plan.archives.size(), 5u);
  EXPECT_EQ(plan.archives.back().newer_good_archives, 3u);
  EXPECT_EQ(plan.archives.back().reason, Reason::failed_run_removed);
  EXPECT_EQ(plan.future_names(), std::vector<std::string>{retention_name("20270301_010000")});
  EXPECT_EQ(plan.names_to_remove(), std::vector<std::string>{retention_name("20270101_010000")});
}

TEST(RetentionPlan, OnlyArchiveNamesAndEachOnce) {
  const std::vector<FoundArchive> found = {
      {"backup_20271301_010000.tar.gz", true},  // no month 13
      {"backup_20270101_010000.tar.gz.part-abcdef", true},
      {"backup_20270101_010000.tar.gz\n", true},
      {"notes.txt", true},
      {retention_name("20270101_010000"), true},
      {retention_name("20270101_010000"), true},
      {retention_name("20270102_010000"), true},
  };
  const RetentionPlan plan = plan_retention(found, keep_last(1), k_retention_now);
  ASSERT_EQ(plan.archives.size(), 2u);
  EXPECT_EQ(plan.names_to_remove(), std::vector<std::string>{retention_name("20270101_010000")});
}

TEST(RetentionPlan, FoundArchivesAreGoodWhenTheGoodNamesHoldThem) {
  const std::vector<FoundArchive> found =
      found_archives({retention_name("20270101_010000"), retention_name("20270102_010000")},
                     {retention_name("20270102_010000"), retention_name("20261231_010000")});
  ASSERT_EQ(found.size(), 2u);
  EXPECT_FALSE(found[0].good);
  EXPECT_TRUE(found[1].good);
}

// A folder the service runs in: each run adds its archive, named after the
// run's clock, then applies the plan made with that clock.
class RetentionFolder {
 public:
  explicit RetentionFolder(RetentionPolicy policy) : policy_(policy) {}

  void run(const CivilDateTime& clock, bool good = true) {
    const std::string name = archive_name_for(clock);
    archives_[name] = good;
    std::vector<FoundArchive> found;
    for (const auto& [present, is_good] : archives_) found.push_back({present, is_good});
    for (const std::string& gone : plan_retention(found, policy_, clock).names_to_remove()) archives_.erase(gone);
  }

  bool holds(const CivilDateTime& time) const { return archives_.count(archive_name_for(time)) > 0; }
  std::size_t size() const { return archives_.size(); }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& [name, good] : archives_) names.push_back(name);
    return names;
  }

 private:
  RetentionPolicy policy_;
  std::map<std::string, bool> archives_;
};

CivilDateTime days_after(const CivilDateTime& time, std::int64_t days) {
  return civil_time_at(civil_seconds(time) + days * 86400);
}

// Three good runs while the clock was 30 days ahead (they keep only
// themselves: the clock said so), then the clock set right: each later run
// keeps the ones before it, and real time passing the future names lets
// them count again.
TEST(RetentionPlan, RunsAfterAClockThatWasAheadKeepThePreviousRuns) {
  RetentionFolder folder(keep_last(3));
  const CivilDateTime start{2027, 1, 1, 1, 0, 0};
  for (int day = 0; day < 5; ++day) folder.run(days_after(start, day));
  for (int run = 0; run < 3; ++run) folder.run(days_after(start, 35 + run));
  ASSERT_EQ(folder.size(), 3u);
  for (int day = 5; day < 30; ++day) {
    folder.run(days_after(start, day));
    for (int earlier = std::max(5, day - 2); earlier <= day; ++earlier)
      ASSERT_TRUE(folder.holds(days_after(start, earlier))) << "day " << day << ", run of day " << earlier;
    ASSERT_EQ(folder.size(), 3u + std::min(day - 4, 3)) << "day " << day;
  }
  for (int day = 30; day < 45; ++day) folder.run(days_after(start, day));
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{archive_name_for(days_after(start, 42)), archive_name_for(days_after(start, 43)),
                                      archive_name_for(days_after(start, 44))}));
}

// A failed run named while the clock was two hours ahead (a boot before
// NTP stepped it back), then a good retry with the clock right: the failed
// archive is newer than every good one but never counts, and goes once
// KEEP good runs follow it; the good ones go by KEEP alone.
TEST(RetentionPlan, AFailedRunAheadOfItsGoodRetryNeverTakesItsPlace) {
  RetentionFolder folder(keep_last(2));
  const CivilDateTime start{2027, 1, 1, 1, 0, 0};
  folder.run(days_after(start, 0));
  folder.run(days_after(start, 1));
  const CivilDateTime ahead = civil_time_at(civil_seconds(days_after(start, 2)) + 2 * 3600);
  folder.run(ahead, false);
  folder.run(days_after(start, 2));
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{archive_name_for(days_after(start, 1)), archive_name_for(days_after(start, 2)),
                                      archive_name_for(ahead)}));
  folder.run(days_after(start, 3));
  EXPECT_TRUE(folder.holds(ahead));  // one good run after it
  EXPECT_TRUE(folder.holds(days_after(start, 2)));
  folder.run(days_after(start, 4));
  EXPECT_EQ(folder.names(),
            (std::vector<std::string>{archive_name_for(days_after(start, 3)), archive_name_for(days_after(start, 4))}));
}

TEST(RetentionPlan, AStreakOfFailuresRemovesNothingUntilGoodRunsFollow) {
  RetentionFolder folder(keep_last(2));
  const CivilDateTime start{2027, 1, 1, 1, 0, 0};
  folder.run(days_after(start, 0));
  folder.run(days_after(start, 1));
  for (int day = 2; day < 40; ++day) folder.run(days_after(start, day), false);
  EXPECT_EQ(folder.size(), 40u);
  // One good run: KEEP=2 is it and the good one before the streak; the
  // failed runs' archives wait for a second.
  folder.run(days_after(start, 40));
  EXPECT_EQ(folder.size(), 40u);
  EXPECT_FALSE(folder.holds(days_after(start, 0)));
  EXPECT_TRUE(folder.holds(days_after(start, 1)));
  folder.run(days_after(start, 41));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{archive_name_for(days_after(start, 40)),
                                                      archive_name_for(days_after(start, 41))}));
}

// A year of daily runs under the usual calendar policy: 3 last, 7 days,
// 4 ISO weeks, 12 months, 2 years. On 2026-12-31 (a Thursday of 2026-W53):
// KEEP the 29th to the 31st; daily the 22nd to the 28th; weekly the
// Sundays of W51 to W48 (the 20th, 13th, 6th, November 29th), W53 and W52
// seen; monthly the last day of November back to January (11), December
// seen; yearly nothing, 2026 seen. 25 archives.
TEST(RetentionPlan, AYearOfDailyRunsUnderTheCalendar) {
  const RetentionPolicy policy = periods(3, 7, 4, 12, 2);
  RetentionFolder folder(policy);
  const CivilDateTime first{2026, 1, 1, 1, 0, 0};
  std::vector<FoundArchive> every_run;
  for (int day = 0; day < 365; ++day) {
    folder.run(days_after(first, day));
    every_run.push_back({archive_name_for(days_after(first, day)), true});
  }
  std::vector<std::string> expected;
  for (const char* stamp :
       {"20260131", "20260228", "20260331", "20260430", "20260531", "20260630", "20260731", "20260831", "20260930",
        "20261031", "20261129", "20261130", "20261206", "20261213", "20261220", "20261222", "20261223", "20261224",
        "20261225", "20261226", "20261227", "20261228", "20261229", "20261230", "20261231"})
    expected.push_back(retention_name(std::string(stamp) + "_010000"));
  EXPECT_EQ(folder.names(), expected);
  // The same plan made once over the whole year keeps the same ones.
  std::vector<std::string> kept_at_once;
  for (const PlannedArchive& archive : plan_retention(every_run, policy, days_after(first, 364)).archives)
    if (archive.keep) kept_at_once.push_back(archive.name);
  std::reverse(kept_at_once.begin(), kept_at_once.end());
  EXPECT_EQ(kept_at_once, expected);
  // Into the next year: 2026's newest is kept by the monthly rule, so the
  // yearly rule has not counted a year yet.
  for (int day = 365; day < 375; ++day) folder.run(days_after(first, day));
  EXPECT_EQ(folder.size(), 26u);
  EXPECT_TRUE(folder.holds({2026, 1, 31, 1, 0, 0}));
}

}  // namespace
}  // namespace remote_backup
