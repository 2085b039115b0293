// Interruptions once the staging archive is under way: tar stops on the
// server and the staging file goes, whether the server honours the SSH
// signal request (OpenSSH), refuses it (a forced command) or signals the
// shell alone (Dropbear), and nothing stays in the local folder. SIGQUIT
// ends the run at once; the server still cleans up when the connection goes.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "lab/backup_fixture.h"
#include "lab/dropbear_test_server.h"
#include "lab/test_identities.h"

namespace {

using lab::archive_name_of;
using lab::names_in;
using ::testing::ElementsAreArray;
using ::testing::MatchesRegex;

// A process's command line, or nothing once it has gone.
std::string command_line_of(const std::string& cmdline_file) {
  const int fd = ::open(cmdline_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[4096];
  const ssize_t count = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : "";
}

// Whether a tar packing `folder` runs on this machine.
bool tar_runs_on(const std::string& folder) {
  std::error_code error;  // processes come and go while the list is read
  for (std::filesystem::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
    const std::string command_line = command_line_of(entry->path() / "cmdline");
    if (command_line.rfind("tar", 0) == 0 && command_line.find(std::string("\0-C\0", 4) + folder) != std::string::npos)
      return true;
  }
  return false;
}

template <typename Condition>
bool wait_for(Condition condition) {
  for (int i = 0; i < 3000; ++i) {  // a minute at most
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

enum class Server { openssh, openssh_forced_command, dropbear };
enum class Moment { while_tar_runs, during_the_download };

struct ServerCleanupCase {
  const char* name;
  Server server;
  Moment moment;
  int signal_number;
};

class InterruptionOnTheServer : public lab::BackupFixture, public ::testing::WithParamInterface<ServerCleanupCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lab::running_as_root()) << "the Dropbear account needs root";
    ::chmod(sides_.path().c_str(), 0755);  // the Dropbear account reads the remote folder from here
    // Zeros that tar reads and compresses for minutes, taking no disk.
    lab::write_file(huge_file_, "");
    std::filesystem::resize_file(huge_file_, std::uintmax_t{64} << 30);
  }

  // The tool against the case's server, started.
  std::unique_ptr<lab::ChildProcess> start_tool() {
    const ServerCleanupCase& c = GetParam();
    if (c.server == Server::dropbear) {
      dropbear_ = std::make_unique<lab::TestDropbearServer>();
      home_.trust(dropbear_->host_public_key(), dropbear_->port());
      const lab::TestAccount& account = lab::TestAccount::get();
      return std::make_unique<lab::ChildProcess>(
          lab::tool_command({"--hostname", "127.0.0.1", "--port", std::to_string(dropbear_->port()), "--username",
                             account.name, "--password", account.password, "--remote-folder", remote_folder_,
                             "--local-folder", local_folder_}),
          home_.process_options());
    }
    int port = server_->port();
    if (c.server == Server::openssh_forced_command || c.moment == Moment::during_the_download) {
      // tar as asked; scp sends part of a file, says so, and waits for its input to end.
      scripted_ = scripted_server(lab::forced_command_script(
          {{lab::k_scp_command, R"(printf 'C0644 1000000 %s\n' "$name"; archive_bytes 400000; touch ')" +
                                    download_marker_ + "'; cat > /dev/null"}}));
      port = scripted_->port();
    }
    if (c.moment == Moment::during_the_download) std::filesystem::remove(huge_file_);
    return std::make_unique<lab::ChildProcess>(backup_command({.port = port}), home_.process_options());
  }

  std::string huge_file_ = remote_folder_ + "/huge";
  std::string download_marker_ = sides_ / "downloading";
  const lab::TestSshServer* scripted_ = nullptr;
  std::unique_ptr<lab::TestDropbearServer> dropbear_;
};

TEST_P(InterruptionOnTheServer, StopsTarAndRemovesTheStagingFile) {
  const ServerCleanupCase& c = GetParam();
  const std::unique_ptr<lab::ChildProcess> tool = start_tool();
  if (c.moment == Moment::while_tar_runs)
    ASSERT_TRUE(wait_for([&] { return tar_runs_on(remote_folder_); }));
  else
    ASSERT_TRUE(wait_for([&] { return lab::file_exists(download_marker_); })) << tool->wait().err;
  tool->send_signal(c.signal_number);
  const lab::ProcessResult result = tool->wait(std::chrono::seconds(60));
  const std::string staging_path = "/tmp/" + archive_name_of(result);
  // The server may finish after the run has ended when it is slow to answer.
  EXPECT_TRUE(wait_for([&] { return !lab::file_exists(staging_path) && !tar_runs_on(remote_folder_); }));

  EXPECT_FALSE(result.timed_out) << result.err;
  EXPECT_EQ(result.killed_by, c.signal_number);
  std::vector<::testing::Matcher<std::string>> expected{
      MatchesRegex(lab::k_archive_name_record),
      MatchesRegex("INFO - Connexion SSH établie avec 127.0.0.1 via (clé SSH|mot de passe)\\.")};
  if (c.moment == Moment::during_the_download) expected.push_back(lab::created_record(archive_name_of(result)));
  expected.push_back(lab::k_closing_record);
  EXPECT_THAT(lab::log_records(result.err), ElementsAreArray(expected));
  EXPECT_TRUE(names_in(local_folder_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Moments, InterruptionOnTheServer,
    ::testing::Values(
        ServerCleanupCase{"sigterm_while_tar_runs_signal_honoured", Server::openssh, Moment::while_tar_runs, SIGTERM},
        ServerCleanupCase{"sigint_while_tar_runs_signal_refused", Server::openssh_forced_command,
                          Moment::while_tar_runs, SIGINT},
        ServerCleanupCase{"sigterm_while_tar_runs_on_dropbear", Server::dropbear, Moment::while_tar_runs, SIGTERM},
        ServerCleanupCase{"sigterm_during_the_download", Server::openssh, Moment::during_the_download, SIGTERM},
        ServerCleanupCase{"sighup_during_the_download", Server::openssh, Moment::during_the_download, SIGHUP},
        ServerCleanupCase{"sigquit_during_the_download", Server::openssh, Moment::during_the_download, SIGQUIT}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
