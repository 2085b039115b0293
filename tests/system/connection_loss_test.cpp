// The connection lost at chosen moments of a run, on a real OpenSSH
// server: cut by a relay, or its server process killed. The stage that was
// running reports it, the next command fails into the general error, and
// nothing partial is left locally.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lab/backup_fixture.h"
#include "lab/server_output.h"
#include "lab/tcp_relay.h"

namespace {

using ::testing::SizeIs;
using ::testing::StartsWith;

struct CutCase {
  const char* name;
  const char* pattern;         // the command during which the connection breaks; nothing: the removal
  const char* before_hanging;  // what that command sends first
  // The records after the connection record; NAME and LOCAL stand for the
  // archive name and the local folder, and a final '*' matches any rest.
  std::vector<const char*> after_connection;
  bool archive_lands = false;
};

class ConnectionCut : public lab::BackupFixture, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ConnectionCut, StageReportsItAndTheNextCommandFailsIntoTheGeneralError) {
  const std::string marker = sides_ / "hanging";
  const std::string tools = sides_ / "tools";
  if (!GetParam().pattern) lab::write_tool(tools, "rm", lab::hanging_commands(GetParam().before_hanging, marker));
  const auto server =
      scripted_server(GetParam().pattern ? lab::hanging_at(GetParam().pattern, GetParam().before_hanging, marker)
                                         : lab::forced_command_script({lab::with_tools(tools)}));
  lab::TcpRelay relay(server->port());
  home_.trust(*server, relay.port());
  const auto tool = start({.port = relay.port()});
  const pid_t hanging = lab::wait_for_pid_file(marker);
  ASSERT_GT(hanging, 0);
  // What the command sent before its marker gets through first.
  relay.cut_once([hanging] { return lab::server_output_delivered(hanging); });
  const lab::ProcessResult result = tool->wait(std::chrono::seconds(30));

  const std::string name = lab::archive_name_of(result);
  std::vector<std::string> records = lab::log_records(result.err);
  ASSERT_GE(records.size(), 2u) << result.err;
  records.erase(records.begin(), records.begin() + 2);
  std::vector<::testing::Matcher<std::string>> expected;
  for (std::string line : GetParam().after_connection) {
    for (const auto& [placeholder, value] : {std::pair{"NAME", name}, std::pair{"LOCAL", local_folder_}})
      if (const auto at = line.find(placeholder); at != std::string::npos)
        line.replace(at, std::string_view(placeholder).size(), value);
    if (line.back() == '*') {
      expected.push_back(StartsWith(line.substr(0, line.size() - 1)));
    } else {
      expected.push_back(line);
    }
  }
  EXPECT_THAT(records, ::testing::ElementsAreArray(expected)) << result.err;
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(lab::names_in(local_folder_), SizeIs(GetParam().archive_lands ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ConnectionCut,
    ::testing::Values(
        CutCase{
            "while_tar_runs",
            lab::k_tar_command,
            "",
            {"ERROR - Erreur lors de la création de l'archive : the connection was lost before the server confirmed "
             "/tmp/NAME; the server removes what this run made",
             "ERROR - Une erreur s'est produite : cannot copy: the SSH connection is closed", lab::k_closing_record}},
        CutCase{"in_the_middle_of_the_download",
                lab::k_scp_command,
                R"(printf 'C0644 1000000 %s\n' "$name"; archive_bytes 400000;)",
                {"INFO - Archive /tmp/NAME créée avec succès sur la machine distante.",
                 "ERROR - Erreur lors de la copie de l'archive : the connection was lost during the download",
                 "ERROR - Une erreur s'est produite : cannot remove the archive: *", lab::k_closing_record}},
        // The removal starts as the download ends, and the copy's end (scp's
        // exit) comes beside it: the stand-in rm hangs once scp has gone.
        CutCase{"while_the_removal_runs",
                nullptr,
                "i=0; while grep -qsx scp /proc/[0-9]*/comm && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done;",
                {"INFO - Archive /tmp/NAME créée avec succès sur la machine distante.",
                 "INFO - Archive copiée avec succès vers LOCAL/NAME",
                 "ERROR - Erreur lors de la suppression de l'archive : the connection was lost before the removal "
                 "ended",
                 lab::k_closing_record},
                true}),
    [](const auto& instance) { return std::string(instance.param.name); });

using KillingTheServer = lab::BackupFixture;

TEST_F(KillingTheServer, DuringTheDownloadIsACopyErrorThenTheGeneralError) {
  // The script kills the sshd process that serves the connection, half-way.
  const auto server = scripted_server(
      lab::forced_command_script({{lab::k_scp_command,
                                   "printf 'C0644 1000000 %s\\n' \"$name\"; archive_bytes 400000\n"
                                   "    p=$$; while [ \"$p\" -gt 1 ]; do\n"
                                   "      [ \"$(cat /proc/$p/comm)\" = sshd ] && kill -KILL \"$p\" && break\n"
                                   "      p=$(cut -d' ' -f4 /proc/$p/stat)\n"
                                   "    done"}}));
  const lab::ProcessResult result = run({.port = server->port()});
  const std::vector<std::string> records = lab::log_records(result.err);
  ASSERT_THAT(records, SizeIs(6)) << result.err;
  EXPECT_EQ(records[3], std::string(lab::k_copy_error) + "the connection was lost during the download");
  EXPECT_THAT(records[4], StartsWith("ERROR - Une erreur s'est produite : "));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(lab::names_in(local_folder_), SizeIs(0));
}

}  // namespace
