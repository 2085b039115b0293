// Commands on the server that end without a word, scripted on a real
// OpenSSH server: tar killed or failing silently, the creation command
// killed, the removal killed or failing silently, the connection ended
// under the removal. The failing stage's record gives the reason after
// its colon, naming the signal or the status, and no record ends with the
// colon.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lab/backup_fixture.h"

namespace {

using ::testing::Each;
using ::testing::EndsWith;
using ::testing::Not;

// The walk up to the sshd that serves the connection, and its end.
constexpr const char* k_kill_the_serving_sshd =
    "p=$$; while [ \"$p\" -gt 1 ]; do\n"
    "      [ \"$(cat /proc/$p/comm)\" = sshd ] && kill -KILL \"$p\" && break\n"
    "      p=$(cut -d' ' -f4 /proc/$p/stat)\n"
    "    done";

// The removal starts as the download ends: scp's end comes first.
constexpr const char* k_once_scp_has_ended =
    "i=0; while grep -qsx scp /proc/[0-9]*/comm && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done; ";

enum class Stage { creation, removal };

struct SilentEndingCase {
  const char* name;
  // A stand-in for "tar" or "rm" on the PATH of every command; or, when
  // nullptr, `commands` answer the creation command itself.
  const char* tool;
  std::string commands;
  Stage stage;
  std::string reason;  // what the stage's record says after its colon
};

class SilentEnding : public lab::BackupFixture, public ::testing::WithParamInterface<SilentEndingCase> {};

TEST_P(SilentEnding, IsGivenItsReason) {
  const SilentEndingCase& c = GetParam();
  const std::string tools = sides_ / "tools";
  std::string script;
  if (c.tool) {
    lab::write_tool(tools, c.tool, c.commands);
    // The guard's removal and the command that removes after it alike.
    script =
        lab::forced_command_script({{"*", "PATH='" + tools + "':$PATH; export PATH; eval \"$SSH_ORIGINAL_COMMAND\""}});
  } else {
    script = lab::forced_command_script({{lab::k_tar_command, c.commands}});
  }
  const auto server = scripted_server(script);
  const lab::ProcessResult result = run({.port = server->port()});

  const std::vector<std::string> records = lab::log_records(result.err);
  ASSERT_EQ(records.size(), 6u) << result.err;
  const std::size_t failing = c.stage == Stage::creation ? 2 : 4;
  const char* prefix = c.stage == Stage::creation ? lab::k_creation_error : lab::k_removal_error;
  EXPECT_EQ(records[failing], prefix + c.reason);
  EXPECT_THAT(records, Each(Not(EndsWith(": "))));
  EXPECT_EQ(result.exit_code, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, SilentEnding,
    ::testing::Values(SilentEndingCase{"tar_killed", "tar", "kill -KILL $$", Stage::creation,
                                       "tar was ended by signal 9 (KILL) without a message"},
                      SilentEndingCase{"tar_terminated", "tar", "kill -TERM $$", Stage::creation,
                                       "tar was ended by signal 15 (TERM) without a message"},
                      SilentEndingCase{"tar_failing_silently", "tar", "exit 2", Stage::creation,
                                       "tar ended with status 2 without a message"},
                      SilentEndingCase{"creation_command_killed", nullptr, "kill -KILL $$", Stage::creation,
                                       "the creation command was ended by signal KILL without a message"},
                      SilentEndingCase{"creation_command_failing_silently", nullptr, "exit 5", Stage::creation,
                                       "the creation command ended with status 5 without a message"},
                      SilentEndingCase{"removal_killed", "rm", "kill -KILL $$", Stage::removal,
                                       "the removal was ended by signal KILL without a message"},
                      SilentEndingCase{"removal_failing_silently", "rm", "exit 1", Stage::removal,
                                       "the removal ended with status 1 without a message"},
                      SilentEndingCase{"connection_ended_under_the_removal", "rm",
                                       std::string(k_once_scp_has_ended) + k_kill_the_serving_sshd, Stage::removal,
                                       "the connection was lost before the removal ended"}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
