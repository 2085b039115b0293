#include "run/archive_name.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <set>
#include <vector>

#include "lab/unknown_name_holder.h"

namespace remote_backup {
namespace {

// Read from the clock the name is made from: time() may still show the
// previous second for a few milliseconds after the system clock turned.
std::string local_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return text;
}

TEST(ArchiveName, IsBackupThenLocalStartTimeThenTarGz) {
  const std::string before = local_stamp();
  const std::string name = generate_archive_name();
  const std::string after = local_stamp();
  EXPECT_THAT(name, ::testing::MatchesRegex("backup_[0-9]{8}_[0-9]{6}\\.tar\\.gz"));
  EXPECT_EQ(name.size(), 29u);
  const std::string stamp = name.substr(7, 15);
  EXPECT_TRUE(stamp == before || stamp == after) << name;
}

bool always_free(const std::string&) {
  return true;
}

TEST(ArchiveName, RunsAliveAtTheSameTimeNeverShareAName) {
  const ArchiveNameClaim first(always_free);
  const ArchiveNameClaim second(always_free);  // same second: waits for the next one
  EXPECT_NE(first.name(), second.name());
  EXPECT_THAT(second.name(), ::testing::MatchesRegex("backup_[0-9]{8}_[0-9]{6}\\.tar\\.gz"));
}

TEST(ArchiveName, NameTakenInTheLocalFolderIsNotTaken) {
  std::string name;
  {
    const ArchiveNameClaim earlier(always_free);
    name = earlier.name();
  }
  // A run of this same second that has ended left its file behind.
  const ArchiveNameClaim next([&](const std::string& candidate) { return candidate != name; });
  EXPECT_GT(next.name(), name);
}

// A run of this same user holds its name however long the wait: a crowd
// of runs started together spreads over as many seconds.
TEST(ArchiveName, NameHeldByAnotherRunOfThisUserIsWaitedForBeyondTheLongestWait) {
  const ArchiveNameClaim first(always_free);
  const ArchiveNameClaim second(always_free, std::chrono::seconds(0));
  EXPECT_NE(first.name(), second.name());
  EXPECT_TRUE(second.holds_claim());
}

struct HeldNamesCase {
  const char* name;
  bool machine_wide;  // the names are held by an unknown process
  bool locally;       // a file of each name is in the local folder
};

class ArchiveNameHeldElsewhere : public ::testing::TestWithParam<HeldNamesCase> {};

// Names that someone else holds for the next seconds delay a run by the
// longest wait at most; it then goes on with one of them, unclaimed.
TEST_P(ArchiveNameHeldElsewhere, DelaysARunByTheLongestWaitAtMost) {
  const auto now = std::chrono::system_clock::now();
  std::set<std::string> held;
  std::vector<std::unique_ptr<lab::UnknownNameHolder>> holders;
  for (int second = 0; second < 10; ++second) {
    const std::string name = archive_name_at(now + std::chrono::seconds(second));
    held.insert(name);
    if (GetParam().machine_wide) holders.push_back(std::make_unique<lab::UnknownNameHolder>("remote-backup/" + name));
  }
  const ArchiveNameClaim claim([&](const std::string& name) { return !GetParam().locally || !held.contains(name); },
                               std::chrono::seconds(0));
  EXPECT_TRUE(held.contains(claim.name())) << claim.name();
  EXPECT_FALSE(claim.holds_claim());
}

INSTANTIATE_TEST_SUITE_P(Table, ArchiveNameHeldElsewhere,
                         ::testing::Values(HeldNamesCase{"by_an_unknown_process", true, false},
                                           HeldNamesCase{"in_the_local_folder", false, true},
                                           HeldNamesCase{"both", true, true}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A run that waited for a free second is named after the second it then
// starts in, read from the same clock as the log's time stamps.
TEST(ArchiveNameClock, NameAfterAWaitIsTheSecondTheWaitEndedIn) {
  const ArchiveNameClaim first(always_free);
  const ArchiveNameClaim second(always_free);  // waits for the next second
  // The wait ends just after a second began: a second read now is the same.
  EXPECT_EQ(second.name(), archive_name_at(std::chrono::system_clock::now()));
  EXPECT_GT(second.name(), first.name());
}

TEST(ArchiveNameClock, NameIsTheLocalTimeOfTheGivenInstant) {
  std::tm noon{};
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 0;
  noon.tm_mday = 2;
  noon.tm_hour = 12;
  noon.tm_min = 3;
  noon.tm_sec = 4;
  noon.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&noon)) + std::chrono::milliseconds(999);
  EXPECT_EQ(archive_name_at(when), "backup_20260102_120304.tar.gz");
}

}  // namespace
}  // namespace remote_backup
