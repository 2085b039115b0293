// The staging command's replies, scripted on a real OpenSSH server: error
// output that is not UTF-8, a command killed without an exit status,
// megabytes on both output streams, and the staging file's mode. A reply
// without the command's "staged" line leaves the path alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lab/backup_fixture.h"

namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

using RemoteCommandReplyTest = lab::BackupFixture;

TEST_F(RemoteCommandReplyTest, ErrorOutputThatIsNotUtf8IsShownWithReplacementCharacters) {
  const auto server = scripted_server("printf 'bad \\377\\376 bytes\\n' >&2; exit 1\n");
  const lab::ProcessResult result = run({.port = server->port()});
  const std::string shown = "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n";
  const std::string name = lab::archive_name_of(result);
  EXPECT_THAT(lab::log_records(result.err),
              lab::run_records({.archive_name = name,
                                .creation = std::string(lab::k_creation_error) + shown,
                                .copy = std::string(lab::k_copy_error) + lab::not_this_runs(name),
                                .removal = std::string(lab::k_removal_error) + lab::not_this_runs(name)}));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(lab::names_in(local_folder_), IsEmpty());
}

TEST_F(RemoteCommandReplyTest, StagingArchiveIsReadableByTheAccountOnly) {
  const std::string mode_file = sides_ / "staging-mode";
  const auto server = scripted_server(lab::forced_command_script(
      {{lab::k_scp_command, "stat -c %a \"/tmp/$name\" > '" + mode_file + "'; eval \"$SSH_ORIGINAL_COMMAND\""}}));
  const lab::ProcessResult result = run({.port = server->port()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(lab::read_file(mode_file), "600\n");
}

TEST_F(RemoteCommandReplyTest, CommandKilledWithoutExitStatusIsAFailure) {
  const auto server =
      scripted_server(lab::forced_command_script({{lab::k_tar_command, "echo 'partial output' >&2; kill -KILL $$"}}));
  const lab::ProcessResult result = run({.port = server->port()});
  const std::vector<std::string> records = lab::log_records(result.err);
  ASSERT_EQ(records.size(), 6u) << result.err;
  EXPECT_EQ(records[2], std::string(lab::k_creation_error) + "partial output\n");
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(RemoteCommandReplyTest, MegabytesOfOutputAndErrorOutputDoNotStallTheCommand) {
  const auto server = scripted_server(lab::forced_command_script(
      {{lab::k_tar_command, "head -c 5242880 /dev/zero | tr '\\0' e >&2; head -c 3145728 /dev/zero; exit 2"}}));
  const lab::ProcessResult result = run({.port = server->port()});
  const std::vector<std::string> records = lab::log_records(result.err);
  ASSERT_THAT(records, SizeIs(6)) << result.err.substr(0, 500);
  // The first and last 32 KiB are kept, the rest counted.
  EXPECT_EQ(records[2], std::string(lab::k_creation_error) + std::string(32768, 'e') +
                            "\n    [... 5177344 bytes left out ...]\n    " + std::string(32768, 'e'));
  EXPECT_EQ(result.exit_code, 1);
}

}  // namespace

namespace {

// A command that ends with status 0 and no "staged" line (fish's -c after
// a syntax error did so) made nothing of this run's: the path is left alone.
TEST_F(RemoteCommandReplyTest, StatusZeroWithoutTheStagedLineIsNotThisRunsFile) {
  const auto server = scripted_server(lab::forced_command_script({{lab::k_tar_command, "exit 0"}}));
  const lab::ProcessResult result = run({.port = server->port()});
  const std::string name = lab::archive_name_of(result);
  EXPECT_THAT(
      lab::log_records(result.err),
      lab::run_records({.archive_name = name,
                        .creation = std::string(lab::k_creation_error) +
                                    "the server never confirmed that this run made /tmp/" + name + "; it is left alone",
                        .copy = std::string(lab::k_copy_error) + lab::not_this_runs(name),
                        .removal = std::string(lab::k_removal_error) + lab::not_this_runs(name)}));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(lab::names_in(local_folder_), IsEmpty());
}

}  // namespace
