// Retention over random folders (seeded): what must hold for every plan,
// whatever the policy and the mix of good, failed and future archives.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "service/archive_names.h"
#include "service/retention_plan.h"

namespace remote_backup {
namespace {

// Draws random policies and folders from one seeded generator, plans each at this fixed time, and
// checks the plan against rules instead of an expected list. broken_invariant walks the plan from
// newest to oldest, carrying the number of good archives met so far, and names the first
// violation. What the plan kept is then planned again, which must remove nothing.
const CivilDateTime k_invariants_now{2027, 6, 15, 12, 0, 0};

// Each rule is unset about one time in three, otherwise 1 to 6 and never 0. The braced list is
// evaluated left to right, so the draws always fill the rules in the same order.
RetentionPolicy random_policy(std::mt19937& random) {
  auto count = [&]() -> std::optional<std::uint64_t> {
    if (random() % 3 == 0) return std::nullopt;
    return 1 + random() % 6;
  };
  return {count(), count(), count(), count(), count()};
}

// Up to 60 archives over the two years before now and a few in the future.
std::vector<FoundArchive> random_folder(std::mt19937& random) {
  // Keyed by name, so two draws of the same second leave one entry; the test can then expect as
  // many planned archives as found ones.
  std::map<std::string, bool> archives;
  const std::int64_t now = civil_seconds(k_invariants_now);
  const std::size_t count = random() % 60;
  for (std::size_t index = 0; index < count; ++index) {
    const std::int64_t offset = static_cast<std::int64_t>(random() % (2 * 365 * 86400)) - 2 * 365 * 86400;
    // About one draw in ten falls in the three days from now on; those at most 86400 seconds ahead
    // still count as present.
    const std::int64_t when =
        random() % 10 == 0 ? now + static_cast<std::int64_t>(random() % (3 * 86400)) : now + offset;
    archives[archive_name_for(civil_time_at(when))] = random() % 4 != 0;
  }
  std::vector<FoundArchive> found;
  for (const auto& [name, good] : archives) found.push_back({name, good});
  return found;
}

bool is_future(const PlannedArchive& archive) {
  return civil_seconds(archive.time) > civil_seconds(k_invariants_now) + 86400;
}

// The first invariant the plan breaks, or "".
std::string broken_invariant(const RetentionPlan& plan, const RetentionPolicy& policy) {
  // Without KEEP, one newer good archive is enough for a failed run's archive to go.
  const std::uint64_t needed = std::max<std::uint64_t>(policy.keep.value_or(0), 1);
  std::uint64_t newer_good = 0;
  std::map<RetentionReason, std::uint64_t> kept_by;
  for (const PlannedArchive& archive : plan.archives) {
    if (is_future(archive)) {
      if (!archive.keep) return archive.name + ": in the future, removed";
      continue;
    }
    if (!policy.any_rule() && !archive.keep) return archive.name + ": removed without a rule";
    // newer_good rises only at the end of the loop body, so it is still 0 at the newest good
    // archive itself.
    if (newer_good == 0 && !archive.keep) return archive.name + ": the newest good one or newer, removed";
    // With KEEP=3, a failed run's archive must stay after 2 newer good ones and go after 3.
    if (!archive.good && policy.any_rule() && archive.keep != (newer_good < needed))
      return archive.name + ": a failed run's, " + std::to_string(newer_good) + " newer good ones";
    if (archive.keep) ++kept_by[archive.reason];
    if (archive.good) ++newer_good;
  }
  const std::pair<RetentionReason, std::optional<std::uint64_t>> counts[] = {
      {RetentionReason::last_good, policy.keep},     {RetentionReason::daily, policy.keep_daily},
      {RetentionReason::weekly, policy.keep_weekly}, {RetentionReason::monthly, policy.keep_monthly},
      {RetentionReason::yearly, policy.keep_yearly},
  };
  // An unset rule counts as 0, so it must not have kept anything.
  for (const auto& [reason, count] : counts)
    if (kept_by[reason] > count.value_or(0)) return "a rule kept more than its count";
  return {};
}

std::vector<FoundArchive> kept_archives(const RetentionPlan& plan) {
  std::vector<FoundArchive> kept;
  for (const PlannedArchive& archive : plan.archives)
    if (archive.keep) kept.push_back({archive.name, archive.good});
  return kept;
}

TEST(RetentionInvariants, HoldForRandomFoldersAndPolicies) {
  // The generator runs on across rounds: replaying a failing one means drawing all rounds before
  // it, policy first, then folder.
  std::mt19937 random(20270103);
  for (int round = 0; round < 2000; ++round) {
    const RetentionPolicy policy = random_policy(random);
    const std::vector<FoundArchive> folder = random_folder(random);
    const RetentionPlan plan = plan_retention(folder, policy, k_invariants_now);
    ASSERT_EQ(plan.archives.size(), folder.size());
    ASSERT_EQ(broken_invariant(plan, policy), "") << "round " << round;
    // Applying the plan again to what it kept removes nothing more: the
    // next run with no new archive changes nothing.
    const RetentionPlan again = plan_retention(kept_archives(plan), policy, k_invariants_now);
    ASSERT_TRUE(again.names_to_remove().empty()) << "round " << round << ": " << again.names_to_remove().front();
  }
}

}  // namespace
}  // namespace remote_backup
