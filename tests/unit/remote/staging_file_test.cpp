// The staging file as one value: its path built from the archive name in
// one place, and whose it is.

#include "remote/staging_file.h"

#include <gtest/gtest.h>

namespace remote_backup {
namespace {

TEST(StagingCommand, StagesInTmp) {
  EXPECT_EQ(remote_archive_path("backup_20260101_000000.tar.gz"), "/tmp/backup_20260101_000000.tar.gz");
}

TEST(StagingFileValue, CarriesTheNameItsPathAndWhoseItIs) {
  const StagingFile ours = StagingFile::this_runs("backup_20260101_000000.tar.gz", "1234");
  EXPECT_EQ(ours.archive_name(), "backup_20260101_000000.tar.gz");
  EXPECT_EQ(ours.path(), "/tmp/backup_20260101_000000.tar.gz");
  EXPECT_TRUE(ours.is_this_runs());
  EXPECT_EQ(ours.inode(), "1234");

  const StagingFile theirs = StagingFile::not_this_runs("backup_20260101_000000.tar.gz");
  EXPECT_EQ(theirs.path(), ours.path());
  EXPECT_FALSE(theirs.is_this_runs());
  EXPECT_EQ(theirs.inode(), "");

  // Removed by the creation command: nothing of this run's is left at the path.
  const StagingFile removed = StagingFile::removed_for_room("backup_20260101_000000.tar.gz");
  EXPECT_EQ(removed.path(), ours.path());
  EXPECT_FALSE(removed.is_this_runs());
  EXPECT_EQ(removed.owner(), StagingOwner::removed_for_room);
  EXPECT_EQ(removed.inode(), "");
}

}  // namespace
}  // namespace remote_backup
