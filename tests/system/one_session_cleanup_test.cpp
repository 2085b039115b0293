// A server that allows one session at a time (MaxSessions 1) runs the
// download after the guard has let its channel go: whatever ends the run
// then (SIGKILL of the client, the connection cut, a dead link the server
// gives up on), during the download or the removal, under dash, csh or
// tcsh as the login shell, the staging file goes from the server's /tmp
// and no process of the account stays.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <thread>

#include "lab/backup_fixture.h"
#include "lab/tcp_relay.h"
#include "lab/test_identities.h"

namespace {

// Stand-ins for scp and rm on the account's PATH, rewritten by each case.
const lab::TemporaryDirectory& one_session_tools() {
  static const lab::TemporaryDirectory tools;
  ::chmod(tools.path().c_str(), 0755);  // the account runs them
  return tools;
}

// The accounts, one per login shell: csh hands the command copies of its
// streams, which nothing may keep once the guard has let its channel go.
enum class LoginShell { dash, csh, tcsh };

const lab::TestAccount& one_session_account(LoginShell shell = LoginShell::dash) {
  static const lab::TestAccount dash = lab::TestAccount::with_login_shell("/bin/dash", "one-session");
  static const lab::TestAccount csh = lab::TestAccount::with_login_shell("/bin/bsd-csh", "one-session-csh");
  static const lab::TestAccount tcsh = lab::TestAccount::with_login_shell("/usr/bin/tcsh", "one-session-tcsh");
  return shell == LoginShell::csh ? csh : shell == LoginShell::tcsh ? tcsh : dash;
}

// One session at a time; a client that stops answering is given up after
// two seconds, as an administrator may set it.
const lab::TestSshServer& one_session_server() {
  static const auto server = [] {
    lab::SshServerOptions options;
    options.extra_config = "MaxSessions 1\nClientAliveInterval 1\nClientAliveCountMax 2\nMatch User " +
                           one_session_account(LoginShell::dash).name + "," +
                           one_session_account(LoginShell::csh).name + "," +
                           one_session_account(LoginShell::tcsh).name +
                           "\n  SetEnv PATH=" + one_session_tools().path() + ":/usr/local/bin:/usr/bin:/bin\n";
    auto made = std::make_unique<lab::TestSshServer>(options);
    made->authorize(lab::public_key_of(lab::TestKeys::get().rsa_openssh));
    return made;
  }();
  return *server;
}

bool account_has_processes(LoginShell shell) {
  return lab::run_process({"pgrep", "-u", one_session_account(shell).name}).exit_code == 0;
}

template <typename Condition>
bool holds_within(Condition condition, std::chrono::seconds longest) {
  const auto give_up_at = std::chrono::steady_clock::now() + longest;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= give_up_at) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

enum class Phase { download, removal };
enum class LinkEnd { client_killed, connection_cut, link_stalled };

struct LeftoverCase {
  const char* name;
  Phase phase;
  LinkEnd ending;
  LoginShell shell = LoginShell::dash;
};

// The staging file of the run under way: the only one in this world's /tmp.
std::string staging_file_in_tmp() {
  for (const std::string& name : lab::names_in("/tmp"))
    if (name.rfind("backup_", 0) == 0 && name.size() > 7 && name.substr(name.size() - 7) == ".tar.gz")
      return "/tmp/" + name;
  return "";
}

class OneSessionCleanup : public lab::BackupFixture, public ::testing::WithParamInterface<LeftoverCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lab::running_as_root()) << "the account needs root";
    ::chmod(sides_.path().c_str(), 0755);  // the account reads the remote folder from here
    lab::make_directory(sides_ / "markers");
    ::chmod((sides_ / "markers").c_str(), 0777);  // and writes its marker here
    write_stand_ins();
  }

  // The command the case ends the run during writes its process id to
  // marker_ and waits until its session ends; the other runs as asked.
  void write_stand_ins() const {
    const std::string tools = one_session_tools().path();
    const std::string hanging = lab::hanging_commands("", marker_);
    if (GetParam().phase == Phase::download) {
      lab::write_file(
          tools + "/scp",
          "#!/bin/sh\nprintf 'C0644 1000000 %s\\n' \"$(basename \"$2\")\"; head -c 400000 /dev/zero\n" + hanging + "\n",
          0755);
      std::filesystem::remove(tools + "/rm");
    } else {
      lab::write_file(tools + "/scp", "#!/bin/sh\nexec /usr/bin/scp \"$@\"\n", 0755);
      // The removal (rm -- PATH) hangs and leaves the file; any other rm runs.
      lab::write_file(tools + "/rm",
                      "#!/bin/sh\nif [ \"$1\" = -- ]; then\n" + hanging + "\n  exit 1\nfi\nexec /bin/rm \"$@\"\n",
                      0755);
    }
  }

  std::string marker_ = sides_ / "markers/hanging";
};

TEST_P(OneSessionCleanup, LeavesNoStagingFileAndNoProcess) {
  const lab::TestSshServer& server = one_session_server();
  lab::TcpRelay relay(server.port());
  home_.trust(server, relay.port());
  const LoginShell shell = GetParam().shell;
  const auto tool = start({.port = relay.port(), .username = one_session_account(shell).name});
  ASSERT_GT(lab::wait_for_pid_file(marker_), 0) << tool->wait().err;
  const std::string staging_path = staging_file_in_tmp();
  ASSERT_NE(staging_path, "");
  switch (GetParam().ending) {
    case LinkEnd::client_killed:
      tool->send_signal(SIGKILL);
      break;
    case LinkEnd::connection_cut:
      relay.cut();
      break;
    case LinkEnd::link_stalled:
      relay.stall();
      break;
  }
  EXPECT_TRUE(holds_within([&] { return !lab::file_exists(staging_path) && !account_has_processes(shell); },
                           std::chrono::seconds(30)))
      << (lab::file_exists(staging_path) ? "the staging file is left" : "a process of the account is left");
  // Only now is the client stopped: with the link stalled, the server had
  // to find it dead by itself.
  tool->send_signal(SIGKILL);
  const lab::ProcessResult result = tool->wait(std::chrono::seconds(30));
  EXPECT_EQ("/tmp/" + lab::archive_name_of(result), staging_path) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Endings, OneSessionCleanup,
    ::testing::Values(LeftoverCase{"client_killed_during_the_download", Phase::download, LinkEnd::client_killed},
                      LeftoverCase{"connection_cut_during_the_download", Phase::download, LinkEnd::connection_cut},
                      LeftoverCase{"link_stalled_during_the_download", Phase::download, LinkEnd::link_stalled},
                      LeftoverCase{"client_killed_during_the_removal", Phase::removal, LinkEnd::client_killed},
                      LeftoverCase{"connection_cut_during_the_removal", Phase::removal, LinkEnd::connection_cut},
                      LeftoverCase{"csh_client_killed_during_the_download", Phase::download, LinkEnd::client_killed,
                                   LoginShell::csh},
                      LeftoverCase{"tcsh_client_killed_during_the_download", Phase::download, LinkEnd::client_killed,
                                   LoginShell::tcsh}),
    [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
