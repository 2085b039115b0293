// A HOME whose path holds '%' (which libssh would expand: %h to the host
// name, %d to the ssh directory) still names the known-hosts file used.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "lab/backup_fixture.h"

namespace {

using lab::archive_name_of;

class HomePathTest : public lab::BackupFixture {};

TEST_F(HomePathTest, PercentSignsInHomeAreTakenLiterally) {
  const std::string home = sides_ / "home %h %d %u %%";
  std::filesystem::copy(home_.path(), home, std::filesystem::copy_options::recursive);
  lab::RunOptions options;
  options.process.environment["HOME"] = home;
  const lab::ProcessResult result = run(options);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(listing_of(local_folder_ + "/" + archive_name_of(result)), k_expected_listing);

  // And the error names the file it read.
  lab::write_file(home + "/.ssh/known_hosts", "");
  const lab::ProcessResult refused = run(options);
  EXPECT_THAT(refused.err, ::testing::HasSubstr("is not recorded in " + home + "/.ssh/known_hosts"));
}

}  // namespace
