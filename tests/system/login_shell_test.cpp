// The server side under every login shell an account may have, on OpenSSH
// (one with a session at a time too) and Dropbear: a folder with a space
// and a quote in its name is backed up whole, and interruptions at the
// moments most likely to leave the staging file (SIGKILL, SIGQUIT, a reset
// connection while tar runs) leave nothing. Each row checks the records,
// the exit status, the local folder, the server's /tmp and that no process
// of the account is left.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <thread>

#include "lab/backup_fixture.h"
#include "lab/dropbear_test_server.h"
#include "lab/tcp_relay.h"
#include "lab/test_identities.h"

namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

// `one_session` is the same OpenSSH setup as `openssh` with MaxSessions 1 added. The kind also
// decides the login: a password on `dropbear`, the key on the other two.
enum class Server { openssh, one_session, dropbear };
// `whole` lets the run finish. The other endings act once a tar process of the account is seen:
// three send the tool a signal, and the reset cuts the relay between tool and server while the
// tool lives on.
enum class Ending {
  whole,
  sigkill_while_tar_runs,
  sigquit_while_tar_runs,
  sigterm_while_tar_runs,
  reset_while_tar_runs
};

// `name` is both the suffix of the test's name and the argument the account is made from, so it
// must be unique within a suite and hold nothing but letters, digits and underscores, as
// GoogleTest requires. Rows of different suites that reuse a name share the account.
struct ShellCase {
  const char* name;
  const char* shell;  // the login shell; "busybox": BusyBox's, with its tools on the PATH
  Server server;
  Ending ending = Ending::whole;
};

// Polls every 20 ms, so the default 10 s gives 500 tries and a last one. Only the sleeps are
// counted: a condition that starts a process, such as pgrep, makes the real wait longer than
// `longest`.
template <typename Condition>
bool wait_for(Condition condition, std::chrono::milliseconds longest = std::chrono::seconds(10)) {
  for (auto waited = std::chrono::milliseconds(0); waited < longest; waited += std::chrono::milliseconds(20)) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Checked once more after the last sleep, so a condition that came true during it still counts.
  return condition();
}

// pgrep exits with 0 when at least one process matches and with another status when none does.
bool has_processes(const std::string& account) {
  return lab::run_process({"pgrep", "-u", account}).exit_code == 0;
}

// One server of each kind for the whole program, shared by its rows.
const lab::TestSshServer& openssh(bool one_session) {
  // `extra` has to come before the Match line: sshd applies what follows a Match to the matched
  // users alone, so MaxSessions placed after it would not hold for the whole server. SetEnv gives
  // the sessions of the matched accounts a PATH of BusyBox's tools, while other accounts keep the
  // system's.
  static const auto make = [](const char* extra) {
    lab::SshServerOptions options;
    options.extra_config = std::string(extra) + "Match User " + lab::TestAccount::busybox().name +
                           ",rb-busybox*\n  SetEnv PATH=" + lab::k_busybox_tools + "\n";
    auto server = std::make_unique<lab::TestSshServer>(options);
    server->authorize(lab::public_key_of(lab::TestKeys::get().rsa_openssh));
    return server;
  };
  // Both servers start at the first call, whichever is asked for, and live until the program ends.
  // A row must therefore leave no process or file behind that a later row could trip over.
  static const std::unique_ptr<lab::TestSshServer> several = make("");
  static const std::unique_ptr<lab::TestSshServer> single = make("MaxSessions 1\n");
  return one_session ? *single : *several;
}
const lab::TestDropbearServer& dropbear() {
  // Started at the first call, so a run filtered to OpenSSH rows does not start it.
  static const lab::TestDropbearServer server;
  return server;
}

// Three suites use this fixture: its own and two aliases further down. SetUp makes the folder,
// account() the login, and command() the tool's arguments, which also records the server's host
// key as trusted in the test's home.
class LoginShellTest : public lab::BackupFixture, public ::testing::WithParamInterface<ShellCase> {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test's body from running, so nothing is tried without the
    // accounts.
    ASSERT_TRUE(lab::running_as_root()) << "the accounts need root";
    ::chmod(sides_.path().c_str(), 0755);  // the accounts read the folder from here
    lab::make_directory(folder_);
    lab::write_file(folder_ + "/readme", "hello\n");
    if (GetParam().ending != Ending::whole) {
      // Zeros that tar reads and compresses for minutes, taking no disk.
      lab::write_file(folder_ + "/huge", "");
      // 64 GiB as a sparse file. The cast comes before the shift because 64 << 30 does not fit in
      // an int.
      std::filesystem::resize_file(folder_ + "/huge", std::uintmax_t{64} << 30);
    }
  }

  lab::TestAccount account() const {
    const std::string shell = GetParam().shell;
    if (shell == "busybox") {
      // Called for its effect, the result being dropped: the shell's path on the next line lies in
      // the tools' folder.
      lab::TestAccount::busybox();  // its tools
      return lab::TestAccount::with_login_shell(std::string(lab::k_busybox_tools) + "/sh", GetParam().name);
    }
    return lab::TestAccount::with_login_shell(shell, GetParam().name);
  }

  // The tool's command against the row's server, through `relay` if given.
  std::vector<std::string> command(const lab::TestAccount& who, const lab::TcpRelay* relay) {
    // `port` is where the server listens. With a relay the tool dials the relay's port instead,
    // and the host key must be trusted under the port that is dialled, or the tool would meet an
    // unknown host.
    int port = 0;
    lab::Arguments login;
    if (GetParam().server == Server::dropbear) {
      port = dropbear().port();
      home_.trust(dropbear().host_public_key(), relay ? relay->port() : port);
      login = {"--password", who.password};
    } else {
      const lab::TestSshServer& server = openssh(GetParam().server == Server::one_session);
      port = server.port();
      home_.trust(server, relay ? relay->port() : port);
    }
    // An empty `login` is passed as no value, not as an empty argument list, which leaves the
    // choice of login to backup_command; on these rows that is the key.
    return backup_command({.remote_folder = folder_,
                           .port = relay ? relay->port() : port,
                           .username = who.name,
                           .login = login.empty() ? std::optional<lab::Arguments>() : login});
  }

  // A space, an apostrophe and double quotes together, so that neither kind of quoting alone
  // carries the name through a shell. AccentedFolderTest lengthens this path before it builds its
  // command.
  std::string folder_ = sides_ / "it's a \"folder\"";
};

// Whether tar runs as `account`.
bool tar_runs_as(const std::string& account) {
  // With -x the whole process name must be "tar", so a shell that has tar somewhere in its command
  // line does not count.
  return lab::run_process({"pgrep", "-u", account, "-x", "tar"}).exit_code == 0;
}

// Starts the tool, interrupts it if the row says so, then checks the server's side before the
// tool's own account of the run. The server is checked with a wait, because after a kill or a
// reset the cleaning up goes on without the tool.
TEST_P(LoginShellTest, LeavesNothingOnTheServer) {
  const ShellCase& c = GetParam();
  const lab::TestAccount who = account();
  const char* connection = c.server == Server::dropbear ? lab::k_connected_by_password : lab::k_connected_by_key;
  std::unique_ptr<lab::TcpRelay> relay;
  // The relay has to exist before the command is built, since its port goes into the arguments.
  // The server functions return the same objects here and in command(), so the relay leads to the
  // very server whose key is trusted.
  if (c.ending == Ending::reset_while_tar_runs) {
    const int port = c.server == Server::dropbear ? dropbear().port() : openssh(c.server == Server::one_session).port();
    relay = std::make_unique<lab::TcpRelay>(port);
  }
  lab::ChildProcess tool(command(who, relay.get()), home_.process_options());
  lab::ProcessResult result;
  if (c.ending == Ending::whole) {
    result = tool.wait(std::chrono::seconds(60));
  } else {
    // Seeing tar run proves that the interruption falls while the archive is being made; the huge
    // file keeps tar busy long enough. If tar is not seen within 30 s, the tool's standard error
    // is shown.
    ASSERT_TRUE(wait_for([&] { return tar_runs_as(who.name); }, std::chrono::seconds(30))) << tool.wait().err;
    switch (c.ending) {
      case Ending::sigkill_while_tar_runs:
        tool.send_signal(SIGKILL);
        break;
      case Ending::sigquit_while_tar_runs:
        tool.send_signal(SIGQUIT);
        break;
      case Ending::sigterm_while_tar_runs:
        tool.send_signal(SIGTERM);
        break;
      // Only the reset gets here, `whole` having been handled above, so `relay` is set.
      default:
        relay->cut();
        break;
    }
    result = tool.wait(std::chrono::seconds(60));
  }
  // Even a killed run must have logged its archive's name by now: the name is what leads to the
  // staging file in /tmp.
  const std::string name = lab::archive_name_of(result);
  // The server cleans up within a few seconds of seeing the connection end.
  EXPECT_TRUE(wait_for([&] { return !lab::file_exists("/tmp/" + name) && !has_processes(who.name); }))
      << "left on the server";
  EXPECT_FALSE(result.timed_out);

  const std::vector<std::string> records = lab::log_records(result.err);
  switch (c.ending) {
    case Ending::whole: {
      const std::string local_path = local_folder_ + "/" + name;
      EXPECT_THAT(records, lab::run_records({.archive_name = name, .local_path = local_path, .connection = connection}))
          << result.err;
      EXPECT_EQ(result.exit_code, 0) << result.err;
      EXPECT_EQ(listing_of(local_path), "./\n./readme\nreadme=hello\n");
      return;
    }
    // SIGKILL cannot be caught, so there is no closing record: just the two written before the
    // archive was ready.
    case Ending::sigkill_while_tar_runs:
      EXPECT_EQ(result.killed_by, SIGKILL);
      EXPECT_THAT(records, SizeIs(2)) << result.err;
      break;
    // These signals are handled: the tool logs that it is closing, then still ends by the signal
    // itself, so its parent sees the signal and not an exit status.
    case Ending::sigquit_while_tar_runs:
    case Ending::sigterm_while_tar_runs:
      EXPECT_EQ(result.killed_by, c.ending == Ending::sigquit_while_tar_runs ? SIGQUIT : SIGTERM);
      EXPECT_THAT(records, ::testing::ElementsAre(::testing::MatchesRegex(lab::k_archive_name_record), connection,
                                                  lab::k_closing_record));
      break;
    // After a reset the tool runs on to its end and reports the failure, hence an exit status and
    // five records. at() throws when there are fewer than three, which fails the test instead of
    // reading past the end.
    default:
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_THAT(records, SizeIs(5)) << result.err;
      EXPECT_THAT(records.at(2), ::testing::HasSubstr("the connection was lost before the server confirmed"));
      break;
  }
  // Reached by the interrupted rows; `whole` returned earlier, its archive being rightly in the
  // folder.
  EXPECT_THAT(lab::names_in(local_folder_), IsEmpty());
}

// Every login shell of the lab on OpenSSH, each with an account of its own.
const std::vector<ShellCase> k_login_shells_on_openssh = {
    {"bash", "/bin/bash", Server::openssh},     {"dash", "/bin/dash", Server::openssh},
    {"zsh", "/usr/bin/zsh", Server::openssh},   {"ksh93", "/bin/ksh93", Server::openssh},
    {"mksh", "/bin/mksh", Server::openssh},     {"busybox", "busybox", Server::openssh},
    {"tcsh", "/usr/bin/tcsh", Server::openssh}, {"csh", "/bin/bsd-csh", Server::openssh},
    {"fish", "/usr/bin/fish", Server::openssh}};

// Works on a copy, so the shared list stays as it is for the other suite that extends it.
std::vector<ShellCase> login_shells_on_openssh_and(const std::vector<ShellCase>& more) {
  std::vector<ShellCase> cases = k_login_shells_on_openssh;
  cases.insert(cases.end(), more.begin(), more.end());
  return cases;
}

// Nine shells on OpenSSH and seven more rows, sixteen in all, each with the default ending
// `whole`.
INSTANTIATE_TEST_SUITE_P(
    Shells, LoginShellTest,
    ::testing::ValuesIn(login_shells_on_openssh_and({{"dash_on_dropbear", "/bin/dash", Server::dropbear},
                                                     {"tcsh_on_dropbear", "/usr/bin/tcsh", Server::dropbear},
                                                     {"fish_on_dropbear", "/usr/bin/fish", Server::dropbear},
                                                     {"dash_one_session", "/bin/dash", Server::one_session},
                                                     {"fish_one_session", "/usr/bin/fish", Server::one_session},
                                                     {"csh_one_session", "/bin/bsd-csh", Server::one_session},
                                                     {"tcsh_one_session", "/usr/bin/tcsh", Server::one_session}})),
    [](const auto& instance) { return std::string(instance.param.name); });

// The names differ from those of the Shells rows, so these runs have accounts of their own and the
// check for leftover processes sees nothing of the others.
INSTANTIATE_TEST_SUITE_P(
    Interruptions, LoginShellTest,
    ::testing::Values(
        ShellCase{"dash_sigkill", "/bin/dash", Server::openssh, Ending::sigkill_while_tar_runs},
        ShellCase{"dash_sigquit", "/bin/dash", Server::openssh, Ending::sigquit_while_tar_runs},
        ShellCase{"dash_reset", "/bin/dash", Server::openssh, Ending::reset_while_tar_runs},
        ShellCase{"busybox_sigkill", "busybox", Server::openssh, Ending::sigkill_while_tar_runs},
        ShellCase{"dash_sigkill_on_dropbear", "/bin/dash", Server::dropbear, Ending::sigkill_while_tar_runs},
        ShellCase{"dash_sigterm_one_session", "/bin/dash", Server::one_session, Ending::sigterm_while_tar_runs},
        ShellCase{"dash_sigkill_one_session", "/bin/dash", Server::one_session, Ending::sigkill_while_tar_runs}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Something already at the staging path: the run fails at once, never
// blocking on a FIFO, and leaves it alone.
enum class Planted { fifo, link_to_fifo, another_runs_archive };
// `shell` is handed on as it stands, so it must be a path: the word "busybox" has no special
// meaning here.
struct PlantedCase {
  const char* name;
  const char* shell;
  Planted planted;
};

class TakenPathTest : public lab::BackupFixture, public ::testing::WithParamInterface<PlantedCase> {};

// The name depends on the second in which the run picks it, so six consecutive seconds are
// planted, and the run has to choose its name within them.
TEST_P(TakenPathTest, FailsAtOnceAndLeavesItAlone) {
  const PlantedCase& c = GetParam();
  ::chmod(sides_.path().c_str(), 0755);
  const lab::TestAccount who = lab::TestAccount::with_login_shell(c.shell, c.name);
  const std::string fifo = sides_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  // The names of the next few seconds, as a local user of the server would.
  std::vector<std::string> paths;
  // Read once, so the names follow each other without a gap: from 10:00:58 they end in 100058,
  // 100059, 100100 and so on to 100103.
  const auto now = std::chrono::system_clock::now();
  for (int second = 0; second < 6; ++second) {
    const std::time_t at = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(second));
    // The name takes 34 characters and its terminator, well within 64.
    char name[64];
    std::strftime(name, sizeof name, "/tmp/backup_%Y%m%d_%H%M%S.tar.gz", std::localtime(&at));
    paths.push_back(name);
    if (c.planted == Planted::fifo) {
      ASSERT_EQ(::mkfifo(name, 0666), 0);
    } else if (c.planted == Planted::link_to_fifo) {
      std::filesystem::create_symlink(fifo, name);
    } else {
      // Owned by the run's own account, with mode 0600: the account has every right to overwrite
      // or remove this file, so permissions cannot be what protects it. The group ID of -1 leaves
      // the group unchanged.
      lab::write_file(name, "another run's archive\n", 0600);
      ASSERT_EQ(::chown(name, ::getpwnam(who.name.c_str())->pw_uid, static_cast<gid_t>(-1)), 0);
    }
  }
  const lab::TestSshServer& server = openssh(false);
  home_.trust(server);
  const lab::ProcessResult result = run({.remote_folder = sides_.path(), .port = server.port(), .username = who.name});
  const std::string name = lab::archive_name_of(result);
  for (const std::string& path : paths) {
    // is_symlink comes first because exists() follows a link and would answer for its target.
    EXPECT_TRUE(std::filesystem::is_symlink(path) || std::filesystem::exists(path)) << path;
    // Contents are compared for the regular file alone; opening a FIFO to read it would block
    // until a writer came.
    if (c.planted == Planted::another_runs_archive) {
      EXPECT_EQ(lab::read_file(path), "another run's archive\n");
    }
  }
  // One cause, three errors: the creation is refused, and the copy and the removal, still
  // attempted, each refuse a file that is not this run's.
  EXPECT_THAT(lab::log_records(result.err),
              lab::run_records({.archive_name = name,
                                .creation = std::string(lab::k_creation_error) + "/tmp/" + name +
                                            " already exists on the server and was not made by this run; it is "
                                            "left alone",
                                .copy = std::string(lab::k_copy_error) + lab::not_this_runs(name),
                                .removal = std::string(lab::k_removal_error) + lab::not_this_runs(name)}));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(lab::names_in(local_folder_), IsEmpty());
  EXPECT_TRUE(wait_for([&] { return !has_processes(who.name); }));
}

// One row for each kind of planted path, each with a different shell, not every combination.
INSTANTIATE_TEST_SUITE_P(Planted, TakenPathTest,
                         ::testing::Values(PlantedCase{"fifo_fish", "/usr/bin/fish", Planted::fifo},
                                           PlantedCase{"link_to_fifo_dash", "/bin/dash", Planted::link_to_fifo},
                                           PlantedCase{"another_runs_archive_tcsh", "/usr/bin/tcsh",
                                                       Planted::another_runs_archive}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A server that allows one session at a time: the guard and the download
// cannot share it, and every run still succeeds.
using OneSessionServerTest = LoginShellTest;

// The alias gives these tests a suite name of their own, so the rows of LoginShellTest do not run
// them. The same account and server serve all twenty runs, and each starts as soon as the last has
// ended, so a session still held by one run would get in the way of the next.
TEST_P(OneSessionServerTest, TwentyBackupsInARowSucceed) {
  const lab::TestAccount who = account();
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    const lab::ProcessResult result = lab::run_process(command(who, nullptr), home_.process_options());
    // Stops at the first failing run and shows its number and what the tool wrote.
    ASSERT_EQ(result.exit_code, 0) << "run " << run << "\n" << result.err;
    const std::string name = lab::archive_name_of(result);
    EXPECT_FALSE(lab::file_exists("/tmp/" + name));
    std::filesystem::remove(local_folder_ + "/" + name);
  }
}

INSTANTIATE_TEST_SUITE_P(Dash, OneSessionServerTest,
                         ::testing::Values(ShellCase{"dash_20_runs", "/bin/dash", Server::one_session}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A folder whose path is 4 KB of accented names (nested, a name holding at
// most 255 bytes) is backed up whole: its characters cost the command their
// own bytes, within csh's longest word and Dropbear's longest command.
using AccentedFolderTest = LoginShellTest;

// Counts copies, not bytes: "é" takes two bytes in UTF-8, so 127 of them make a name of 254 bytes.
std::string repeated(const std::string& text, std::size_t count) {
  std::string result;
  for (std::size_t i = 0; i < count; ++i) result += text;
  return result;
}

// SetUp's readme stays in the folder at the top of the path, while the backup is of the deepest
// one.
TEST_P(AccentedFolderTest, BacksUpAFolderWhosePathIsFourKilobytesOfAccents) {
  constexpr std::size_t k_path_bytes = 4000;
  const lab::TestAccount who = account();
  while (folder_.size() + 1 + 254 <= k_path_bytes) folder_ += "/" + repeated("é", 127);
  // Fills up what is left. From a start of 50 bytes, fifteen rounds of 255 reach 3875, and 62
  // accents with their slash add 125, making 4000. From 51 bytes the rounds reach 3876, and 61
  // accents add 123, making 3999.
  folder_ += "/" + repeated("é", (k_path_bytes - folder_.size() - 1) / 2);
  // Halving rounds down and may lose one byte, so 3999 is accepted too.
  ASSERT_GE(folder_.size(), k_path_bytes - 1);
  // These names go past the 4000 bytes, but they are not part of the command, which names
  // `folder_` alone.
  lab::make_directory(folder_ + "/ça");
  lab::write_file(folder_ + "/ça/été.txt", "bonjour\n");

  const lab::ProcessResult result = lab::run_process(command(who, nullptr), home_.process_options());
  const std::string name = lab::archive_name_of(result);
  const std::string local_path = local_folder_ + "/" + name;
  const char* connection =
      GetParam().server == Server::dropbear ? lab::k_connected_by_password : lab::k_connected_by_key;
  EXPECT_THAT(lab::log_records(result.err),
              lab::run_records({.archive_name = name, .local_path = local_path, .connection = connection}))
      << result.err;
  EXPECT_EQ(result.exit_code, 0);
  // The readme is missing from the listing because it lies outside the folder backed up.
  EXPECT_EQ(listing_of(local_path), "./\n./ça/\n./ça/été.txt\nça/été.txt=bonjour\n");
  EXPECT_TRUE(wait_for([&] { return !lab::file_exists("/tmp/" + name) && !has_processes(who.name); }))
      << "left on the server";
}

// The accounts of LoginShellTest's rows, shared.
INSTANTIATE_TEST_SUITE_P(Shells, AccentedFolderTest,
                         ::testing::ValuesIn(login_shells_on_openssh_and({{"tcsh_on_dropbear", "/usr/bin/tcsh",
                                                                           Server::dropbear}})),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace

namespace {

// On a one-session server the download runs unguarded: SIGTERM during it
// still has the file removed, by a command of its own, within the grace
// period.
using OneSessionDownloadTest = lab::BackupFixture;

TEST_F(OneSessionDownloadTest, SigtermDuringTheDownloadRemovesTheFile) {
  lab::SshServerOptions options;
  options.extra_config = "MaxSessions 1\n";
  // A server of its own and not the shared one, since the forced command would change what the key
  // does for the other tests.
  const lab::TestSshServer server(options);
  // A file that tells the test how far the server's side has come; both are on the same machine.
  const std::string downloading = sides_ / "downloading";
  // scp sends part of the file, says so, and waits for its input to end.
  server.authorize_with_forced_command(
      lab::public_key_of(lab::TestKeys::get().rsa_openssh),
      lab::forced_command_script(
          {{lab::k_scp_command, R"(printf 'C0644 1000000 %s\n' "$name"; archive_bytes 400000; touch ')" + downloading +
                                    "'; cat > /dev/null"}}));
  home_.trust(server);
  const std::unique_ptr<lab::ChildProcess> tool = start({.port = server.port()});
  ASSERT_TRUE(wait_for([&] { return lab::file_exists(downloading); })) << tool->wait().err;
  tool->send_signal(SIGTERM);
  const lab::ProcessResult result = tool->wait(std::chrono::seconds(30));
  const std::string name = lab::archive_name_of(result);
  // Checked without waiting: the tool must have removed the file before it ended.
  EXPECT_FALSE(lab::file_exists("/tmp/" + name));
  EXPECT_EQ(result.killed_by, SIGTERM);
  // Neither a copy nor a removal is recorded: after the creation comes the closing record,
  // although the file is gone.
  EXPECT_THAT(lab::log_records(result.err),
              ::testing::ElementsAre(::testing::MatchesRegex(lab::k_archive_name_record), lab::k_connected_by_key,
                                     lab::created_record(name), lab::k_closing_record));
  EXPECT_THAT(lab::names_in(local_folder_), IsEmpty());
}

// A damaged archive stops the download at once, while the server's scp
// still has more to send: its channel must make room for the removal's.
TEST_F(OneSessionDownloadTest, DamagedArchiveStopsTheDownloadAndTheFileIsStillRemoved) {
  // The zeros do not begin with gzip's two marker bytes, 1f 8b, so the very first byte is wrong.
  // Only 4096 of the 1,000,000 bytes announced are sent before the script waits, so a tool that
  // went on reading would wait with it.
  lab::SshServerOptions options;
  options.extra_config = "MaxSessions 1\n";
  const lab::TestSshServer server(options);
  server.authorize_with_forced_command(
      lab::public_key_of(lab::TestKeys::get().rsa_openssh),
      lab::forced_command_script(
          {{lab::k_scp_command, R"(printf 'C0644 1000000 %s\n' "$name"; head -c 4096 /dev/zero; cat > /dev/null)"}}));
  home_.trust(server);
  const lab::ProcessResult result = run({.port = server.port()});
  const std::string name = lab::archive_name_of(result);
  // Only the copy is given as failed; the run carries on to the removal, and the next checks want
  // exit status 1 with the server's file gone.
  EXPECT_THAT(lab::log_records(result.err),
              lab::run_records({.archive_name = name,
                                .copy = std::string(lab::k_copy_error) +
                                        "the archive is damaged: not gzip data at byte 0 of the download; it was not "
                                        "kept"}));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(lab::file_exists("/tmp/" + name));
  EXPECT_THAT(lab::names_in(local_folder_), IsEmpty());
}

}  // namespace
