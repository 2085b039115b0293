// A run that waited for a free second is named after the second it then
// starts in, read from the same clock as the log's time stamps.

#include <gtest/gtest.h>

#include <chrono>

#include "archive_name.h"
#include "lab/temporary_directory.h"

namespace remote_backup {
namespace {

TEST(ArchiveNameClock, NameAfterAWaitIsTheSecondTheWaitEndedIn) {
  const lab::TemporaryDirectory folder;
  const ArchiveNameClaim first(folder.path());
  const ArchiveNameClaim second(folder.path());  // waits for the next second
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
