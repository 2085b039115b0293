// A seed means the same runs on every machine: the draws are the
// campaign's own arithmetic over std::mt19937_64, whose output the
// standard fixes. The plans below are those the campaign printed.

#include "campaign/run_plan.h"

#include <gtest/gtest.h>

#include <set>

#include "campaign/seeded_random.h"

namespace {

// 16,777,216 bytes. The expected plans depend on this bound, since the folder's size is drawn up
// to it.
constexpr std::uint64_t k_sixteen_mib = 16 << 20;

// The text covers the server, the folder's size, files and share of text, and the fault; the seed
// of the folder's contents is not in it.
std::string plan_text(std::uint64_t seed, std::uint64_t index) {
  const campaign::RunPlan plan = campaign::plan_run(seed, index, k_sixteen_mib);
  return campaign::describe(plan.server) + " | " + campaign::describe(plan.folder) + " | " +
         campaign::describe(plan.fault);
}

TEST(RunPlan, IsTheSameOnEveryMachine) {
  // These strings fix the order of the draws and the wording alike, so a change to either shows
  // here.
  EXPECT_EQ(plan_text(1, 0), "dropbear | 739339 B in 32 files, 13% text | folder changes");
  EXPECT_EQ(plan_text(1, 4), "openssh | 2891372 B in 6 files, 86% text | client SIGINT in the download at 36% s>c");
  EXPECT_EQ(plan_text(1, 9),
            "one-session | 3871863 B in 40 files, 75% text | session server SIGKILL in the download at 25% s>c");
}

TEST(RunPlan, DependsOnItsSeedAndIndexOnly) {
  const std::string alone = plan_text(1, 17);
  // Planning the runs before it must leave no trace: run 17 reads the same drawn first or after
  // these.
  for (std::uint64_t index = 0; index < 17; ++index) plan_text(1, index);
  EXPECT_EQ(plan_text(1, 17), alone);
  EXPECT_NE(plan_text(2, 17), alone);
}

TEST(RunPlan, DrawsEveryFaultAndPhase) {
  std::set<std::string> kinds;
  std::set<std::string> phases;
  // The seed is fixed, so these 500 plans are the same each time and the test cannot fail by
  // chance.
  for (std::uint64_t index = 0; index < 500; ++index) {
    const campaign::RunPlan plan = campaign::plan_run(3, index, k_sixteen_mib);
    kinds.insert(campaign::fault_kind_name(plan.fault));
    // Without this condition the default phase of faults that have no moment would count as a
    // drawn "connection".
    if (campaign::has_moment(plan.fault)) phases.insert(campaign::describe(plan.fault.moment.phase));
  }
  EXPECT_EQ(phases.size(), 5u);
  for (const char* kind : {"none", "client SIGKILL", "cut RST", "cut FIN", "stall", "tar SIGKILL", "gzip SIGTERM",
                           "session server SIGKILL", "server /tmp full", "local disk full", "folder changes"})
    EXPECT_TRUE(kinds.contains(kind)) << kind;
}

TEST(SeededRandom, StaysWithinItsBounds) {
  campaign::SeededRandom random(7);
  for (int i = 0; i < 10000; ++i) {
    // below and unit stay under their upper bound, which keeps indexes valid and a share under
    // 100%; log_uniform may return either end.
    EXPECT_LT(random.below(3), 3u);
    EXPECT_LT(random.unit(), 1.0);
    const std::uint64_t size = random.log_uniform(4096, k_sixteen_mib);
    EXPECT_GE(size, 4096u);
    EXPECT_LE(size, k_sixteen_mib);
  }
}

}  // namespace
