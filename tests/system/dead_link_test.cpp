// Dead links and silent commands. A connection whose peer vanished without
// either kernel noticing (here a relay that stops forwarding but keeps both
// sockets open) ends the phase it interrupts as a broken connection, within
// the link check's bound; a live command that writes nothing for several
// keepalive intervals is waited for. The runs use a build of the tool with
// a 1 s × 3 check (short_link_check_backup.cpp).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "lab/backup_fixture.h"
#include "lab/dropbear_test_server.h"
#include "lab/server_output.h"
#include "lab/tcp_relay.h"
#include "lab/test_identities.h"
#include "ssh/remote_command.h"
#include "ssh/ssh_authentication.h"
#include "ssh/ssh_session.h"

namespace {

using lab::archive_name_of;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

constexpr const char* k_stopped_answering = "the server stopped answering (nothing received for 4 s)";

std::vector<std::string> short_check_command(std::vector<std::string> command) {
  command.front() = SHORT_LINK_CHECK_BACKUP;
  return command;
}

class DeadLinkTest : public lab::BackupFixture {
 protected:
  ~DeadLinkTest() override {
    if (hung_command_ > 0) ::kill(hung_command_, SIGKILL);
  }

  // A server on which the command matching `pattern` writes `before`, then
  // hangs for good (until the test ends it), reachable through a relay.
  // No pattern: the removal.
  lab::ProcessResult run_stalled_at(const char* pattern, const std::string& before) {
    const std::string marker = sides_ / "hung.pid";
    const std::string stall =
        before + " echo $$ > '" + marker + ".tmp'; mv '" + marker + ".tmp' '" + marker + "'; exec sleep 300";
    const std::string tools = sides_ / "tools";
    if (!pattern) lab::write_tool(tools, "rm", stall);
    const auto server = scripted_server(
        lab::forced_command_script({pattern ? lab::ScriptCase{pattern, stall} : lab::with_tools(tools)}));
    lab::TcpRelay relay(server->port());
    home_.trust(*server, relay.port());
    lab::ChildProcess run(short_check_command(backup_command({.port = relay.port()})), home_.process_options());
    hung_command_ = lab::wait_for_pid_file(marker);
    // What the command wrote before its marker may still be on its way.
    relay.stall_once([command = hung_command_] { return lab::server_output_delivered(command); });
    const lab::ProcessResult result = run.wait(std::chrono::seconds(60));
    return result;
  }

  pid_t hung_command_ = -1;
};

constexpr const char* k_copy_error = "ERROR - Erreur lors de la copie de l'archive : ";

TEST_F(DeadLinkTest, DuringTheDownloadTheCopyFailsAndTheRunEndsByItself) {
  const lab::ProcessResult result =
      run_stalled_at(lab::k_scp_command, R"(printf 'C0600 1000000 %s\n' "$name"; archive_bytes 16;)");
  ASSERT_FALSE(result.timed_out);
  const std::string name = archive_name_of(result);
  EXPECT_THAT(lab::log_records(result.err),
              ElementsAre(MatchesRegex(lab::k_archive_name_record), lab::k_connected_by_key, lab::created_record(name),
                          k_copy_error + std::string("the connection was lost during the download"),
                          AllOf(StartsWith(lab::k_general_error_prefix), HasSubstr(k_stopped_answering)),
                          lab::k_closing_record));
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_THAT(lab::names_in(local_folder_), ::testing::IsEmpty());
}

// The creation reports what tar wrote before the link died, and that the
// link died; the copy client then finds the connection closed.
TEST_F(DeadLinkTest, WhileTarRunsTheCreationFailsWithoutStatus) {
  const lab::ProcessResult result = run_stalled_at(lab::k_tar_command, "echo 'tar: half' >&2;");
  ASSERT_FALSE(result.timed_out);
  EXPECT_THAT(lab::log_records(result.err),
              ElementsAre(MatchesRegex(lab::k_archive_name_record), lab::k_connected_by_key,
                          "ERROR - Erreur lors de la création de l'archive : tar: half\n    the connection was lost "
                          "before the server confirmed /tmp/" +
                              archive_name_of(result) + "; the server removes what this run made",
                          std::string(lab::k_general_error_prefix) + "cannot copy: the SSH connection is closed",
                          lab::k_closing_record));
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(DeadLinkTest, DuringTheRemovalTheRemovalFails) {
  const lab::ProcessResult result = run_stalled_at(nullptr, "");
  ASSERT_FALSE(result.timed_out);
  const std::string name = archive_name_of(result);
  EXPECT_THAT(lab::log_records(result.err),
              ElementsAre(MatchesRegex(lab::k_archive_name_record), lab::k_connected_by_key, lab::created_record(name),
                          lab::copied_record(local_folder_ + "/" + name),
                          "ERROR - Erreur lors de la suppression de l'archive : the connection was lost before the "
                          "removal ended",
                          lab::k_closing_record));
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(DeadLinkTest, BeforeTheServerSpeaksTheConnectionFails) {
  lab::TcpRelay relay(server_->port());
  relay.stall();  // the kernel accepts the connection; nothing reaches the server
  home_.trust(*server_, relay.port());
  const lab::ProcessResult result = lab::run_process(short_check_command(backup_command({.port = relay.port()})),
                                                     home_.process_options(), std::chrono::seconds(60));
  ASSERT_FALSE(result.timed_out);
  EXPECT_THAT(lab::log_records(result.err),
              ElementsAre(MatchesRegex(lab::k_archive_name_record),
                          AllOf(StartsWith(lab::k_general_error_prefix), HasSubstr("cannot open an SSH session")),
                          lab::k_closing_record));
  EXPECT_EQ(result.exit_code, 1);
}

TEST_F(DeadLinkTest, ALiveCommandSilentForSeveralKeepaliveIntervalsIsWaitedFor) {
  const auto server =
      scripted_server(lab::forced_command_script({{lab::k_tar_command, "sleep 6; eval \"$SSH_ORIGINAL_COMMAND\""}}));
  const lab::ProcessResult result =
      lab::run_process(short_check_command(backup_command({.port = server->port()})), home_.process_options());
  const std::string name = archive_name_of(result);
  EXPECT_THAT(
      lab::log_records(result.err),
      ElementsAre(MatchesRegex(lab::k_archive_name_record), lab::k_connected_by_key, lab::created_record(name),
                  lab::copied_record(local_folder_ + "/" + name), lab::removed_record(name), lab::k_closing_record));
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(listing_of(local_folder_ + "/" + name), k_expected_listing);
}

// Dropbear answers keepalives too: a session kept silent well past the
// bound stays usable.
TEST(DropbearLinkCheck, KeepalivesAreAnswered) {
  if (!lab::running_as_root()) GTEST_SKIP() << "the test account needs root";
  const lab::TestDropbearServer dropbear;
  const lab::ToolHome home;
  home.trust(dropbear.host_public_key(), dropbear.port());
  ::setenv("HOME", home.path().c_str(), 1);
  const lab::TestAccount& account = lab::TestAccount::get();
  remote_backup::SshSession session(remote_backup::LinkCheck{std::chrono::milliseconds(500), 2});
  session.connect("127.0.0.1", dropbear.port(), account.name);
  remote_backup::authenticate_with_password(session, account.name, account.password);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);  // the bound is 1.5 s
  while (std::chrono::steady_clock::now() < until) ASSERT_TRUE(session.await_packets(std::chrono::milliseconds(250)));
  EXPECT_TRUE(remote_backup::run_remote_command(session, "true").succeeded());
}

}  // namespace
