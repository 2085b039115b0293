// The staging and removal commands' replies, scripted on a real OpenSSH
// server: error output that is not UTF-8, a command killed without an exit
// status, megabytes on both output streams, and the staging file's mode.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lab/backup_fixture.h"

namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

using RemoteCommandReplyTest = lab::BackupFixture;

// The bytes 0xFF and 0xFE (octal 377 and 376) never occur in UTF-8. Each turns into its own
// U+FFFD, written EF BF BD, while the text around them stays.
TEST_F(RemoteCommandReplyTest, ErrorOutputThatIsNotUtf8IsShownWithReplacementCharacters) {
  // This script answers every command alike, which is why the creation and removal records below
  // show the same text and the copy fails too.
  const auto server = scripted_server("printf 'bad \\377\\376 bytes\\n' >&2; exit 1\n");
  const lab::ProcessResult result = run({.port = server->port()});
  const std::string shown = "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n";
  EXPECT_THAT(lab::log_records(result.err), lab::run_records({.archive_name = lab::archive_name_of(result),
                                                              .creation = std::string(lab::k_creation_error) + shown,
                                                              .copy = StartsWith(lab::k_copy_error),
                                                              .removal = std::string(lab::k_removal_error) + shown}));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(lab::names_in(local_folder_), IsEmpty());
}

// The forced command runs the real staging command, then notes the archive's mode before the later
// removal can delete it. The path is what follows "tar -czf " up to the next space. The subshell
// keeps an exit inside the command from skipping stat, and passing on its status lets the backup
// carry on as usual.
TEST_F(RemoteCommandReplyTest, StagingArchiveIsReadableByTheAccountOnly) {
  const std::string mode_file = sides_ / "staging-mode";
  const auto server = scripted_server(lab::forced_command_script(
      {{lab::k_tar_command,
        "path=${SSH_ORIGINAL_COMMAND#*tar -czf }; (eval \"$SSH_ORIGINAL_COMMAND\"); status=$?\n"
        "    stat -c %a \"${path%% *}\" > '" +
            mode_file + "'; exit $status"}}));
  const lab::ProcessResult result = run({.port = server->port()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(lab::read_file(mode_file), "600\n");
}

// The script's shell kills itself, so the server has no exit status to send. That must not pass
// for success, and what was written before the kill must still be shown.
TEST_F(RemoteCommandReplyTest, CommandKilledWithoutExitStatusIsAFailure) {
  const auto server =
      scripted_server(lab::forced_command_script({{lab::k_tar_command, "echo 'partial output' >&2; kill -KILL $$"}}));
  const lab::ProcessResult result = run({.port = server->port()});
  const std::vector<std::string> records = lab::log_records(result.err);
  ASSERT_EQ(records.size(), 6u) << result.err;
  EXPECT_EQ(records[2], std::string(lab::k_creation_error) + "partial output\n");
  EXPECT_EQ(result.exit_code, 1);
}

// 5 MiB go to standard error, then 3 MiB to standard output. A client that read only one stream
// would let the other's channel window fill up, and the command would block for good.
TEST_F(RemoteCommandReplyTest, MegabytesOfOutputAndErrorOutputDoNotStallTheCommand) {
  const auto server = scripted_server(lab::forced_command_script(
      {{lab::k_tar_command, "head -c 5242880 /dev/zero | tr '\\0' e >&2; head -c 3145728 /dev/zero; exit 2"}}));
  const lab::ProcessResult result = run({.port = server->port()});
  const std::vector<std::string> records = lab::log_records(result.err);
  // Prints only the start of the output on failure, as the record itself is over 64 KiB long.
  ASSERT_THAT(records, SizeIs(6)) << result.err.substr(0, 500);
  // The first and last 32 KiB are kept, the rest counted.
  EXPECT_EQ(records[2], std::string(lab::k_creation_error) + std::string(32768, 'e') +
                            "\n    [... 5177344 bytes left out ...]\n    " + std::string(32768, 'e'));
  EXPECT_EQ(result.exit_code, 1);
}

}  // namespace
