// Partial files that killed runs leave: one goes only when no live run
// claims its name and it is an hour old, whatever the clock did.

#include "service/partial_files.h"

#include <gtest/gtest.h>

#include <string>

#include "base/archive_name_claim.h"
#include "base/machine_wide_name.h"
#include "run/archive_name.h"

namespace remote_backup {
namespace {

TEST(PartialFiles, AbandonedOnlyUnclaimedAndAnHourOld) {
  constexpr std::int64_t now = 1798938000000;
  constexpr std::int64_t hour = k_abandoned_partial_file_ms;
  const struct {
    const char* label;
    PartialFileFacts facts;
    bool abandoned;
  } cases[] = {
      {"an hour old, no run", {now - hour, now, false}, true},
      {"a day old, no run", {now - 24 * hour, now, false}, true},
      {"a second short of an hour", {now - hour + 1000, now, false}, false},
      {"written 40 s ago", {now - 40000, now, false}, false},
      {"a day old, its run lives (the clock jumped forward)", {now - 24 * hour, now, true}, false},
      {"later than now (the clock set back)", {now + 10 * hour, now, false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_abandoned_partial_file(c.facts), c.abandoned) << c.label;
}

// The claim the service asks about is the one a run of the tool holds
// while it lives, and only then.
TEST(PartialFiles, ARunsClaimIsSeenWhileItLives) {
  std::string name;
  {
    const ArchiveNameClaim claim(archive_name_places("nas.example.org", 22, "."),
                                 [](const std::string&) { return true; });
    ASSERT_TRUE(claim.holds_claim());
    name = claim.name();
    EXPECT_TRUE(is_held_by_this_user(local_folder_claim(name, ".")));
    EXPECT_TRUE(is_held_by_this_user(local_folder_claim(name, "./")));
  }
  EXPECT_FALSE(is_held_by_this_user(local_folder_claim(name, ".")));
}

}  // namespace
}  // namespace remote_backup
