// Where the download puts the archive in the local folder.

#include "remote/archive_download.h"

#include <gtest/gtest.h>

#include <string>

namespace remote_backup {
namespace {

// Slashes already there are kept, even two. An empty folder gives the bare name; adding a slash
// would point at the root.
TEST(LocalArchivePath, JoinsWithOneSlashUnlessTheFolderHasOne) {
  const std::string name = "backup_20260101_000000.tar.gz";
  EXPECT_EQ(local_archive_path("backups", name), "backups/" + name);
  EXPECT_EQ(local_archive_path("backups/", name), "backups/" + name);
  EXPECT_EQ(local_archive_path("backups//", name), "backups//" + name);
  EXPECT_EQ(local_archive_path("/", name), "/" + name);
  EXPECT_EQ(local_archive_path("", name), name);
  // Nothing is expanded as a shell would: "~" and "$HOME" stay literal.
  EXPECT_EQ(local_archive_path("~/$HOME", name), "~/$HOME/" + name);
}

}  // namespace
}  // namespace remote_backup
