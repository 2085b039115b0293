// Archive names held on the backup machine by someone else: a run waits a
// few seconds at most, then backs up under a name it could not claim.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <set>
#include <vector>

#include "lab/backup_fixture.h"
#include "lab/unknown_name_holder.h"
#include "run/archive_name.h"

namespace {

using lab::archive_name_of;

class NameClaimRunTest : public lab::BackupFixture {};

// The archive name of the local time `seconds_from_now` ahead (the suite's
// time zone, which the tool inherits), read from the tool's clock: time()
// reads a clock moved once a tick, which may still show the second before
// while the tool's clock is in the next.
std::string archive_name_ahead(int seconds_from_now) {
  const std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + seconds_from_now;
  std::tm local{};
  ::localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return std::string("backup_") + stamp + ".tar.gz";
}

TEST_F(NameClaimRunTest, NamesOfTheNextSecondsHeldByAnotherProcessDoNotStopTheBackup) {
  std::set<std::string> held;
  std::vector<std::unique_ptr<lab::UnknownNameHolder>> holders;
  for (int second = 0; second <= 35; ++second) {
    const std::string name = archive_name_ahead(second);
    if (!held.insert(name).second) continue;
    const auto places = remote_backup::archive_name_places("127.0.0.1", server_->port(), local_folder_);
    for (const std::string& claim : remote_backup::archive_name_claims(places, name))
      holders.push_back(std::make_unique<lab::UnknownNameHolder>(claim));
  }
  const lab::ProcessResult result = run();
  const std::string name = archive_name_of(result);
  EXPECT_TRUE(held.contains(name)) << name << " was not held: the run waited for the holder";
  EXPECT_THAT(lab::log_records(result.err),
              lab::run_records({.archive_name = name, .local_path = local_folder_ + "/" + name}));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(listing_of(local_folder_ + "/" + name), k_expected_listing);
}

}  // namespace
