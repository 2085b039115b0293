// The keeper that the staging script leaves when it is told "release" (a
// server that allows one session at a time needs the guard's channel
// closed), run under each shell a server may have as /bin/sh, below a
// stand-in for the SSH server's process that serves the connection, and
// through login shells that hand the command copies of its streams: it
// takes none of the channel's streams, removes the file when that process
// ends, ends at once when the run's own removal has removed the file, keeps
// watching when that removal failed, and leaves alone a file that is no
// longer its own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <thread>

#include "base/text/shell_quoting.h"
#include "lab/child_process.h"
#include "lab/temporary_directory.h"
#include "remote/server_scripts.h"

namespace remote_backup {
namespace {

// Runs `command` (the staging script in a shell, or the staging command
// under a login shell) as a child of `server` (dash under that name: the
// SSH server's process as the script sees it, which stays until killed),
// its input from a FIFO and its output and error output into others; tells
// it "release" once it has reported, and prints "status=N" once the script
// has ended, then "output closed" and "errors closed" once it and all it
// left behind have closed each.
constexpr const char* k_keeper_harness = R"(dir=$1 server=$2; shift 2
mkfifo "$dir/input" "$dir/output" "$dir/errors"; exec 5<>"$dir/input"
{ cat "$dir/output" > "$dir/out"; echo output closed > "$dir/closed"; } >/dev/null &
{ cat "$dir/errors" > "$dir/err"; echo errors closed > "$dir/errors_closed"; } >/dev/null &
ln -s /bin/dash "$dir/$server"
"$dir/$server" -c 'dir=$1; shift; echo $$ > "$dir/server.pid"
  "$@" <"$dir/input" >"$dir/output" 2>"$dir/errors"; echo "status=$?" > "$dir/status"; exec sleep 60' \
  server "$dir" "$@" >/dev/null 2>"$dir/server_err" 5>&- &
i=0; until grep -q staged "$dir/out" 2>/dev/null || [ $i -ge 400 ]; do sleep 0.05; i=$((i+1)); done
echo release >&5; exec 5>&-
i=0; until [ -e "$dir/closed" ] && [ -e "$dir/errors_closed" ] && [ -e "$dir/status" ] || [ $i -ge 400 ]; do
  sleep 0.05; i=$((i+1)); done
cat "$dir/status" "$dir/closed" "$dir/errors_closed")";

struct KeeperCase {
  const char* shell;   // the server's /bin/sh
  const char* server;  // the name of the SSH server's process
  // The account's login shell, which runs the staging command as sshd
  // hands it over; none: the script runs in `shell` directly.
  const char* login_shell = nullptr;
};

template <typename Condition>
bool holds_within_seconds(Condition condition, int seconds) {
  for (int waited = 0; waited < seconds * 50; ++waited) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

bool process_lives(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

class StagingKeeperTest : public ::testing::TestWithParam<KeeperCase> {
 protected:
  StagingKeeperTest() {
    lab::make_directory(folder_);
    lab::write_file(folder_ + "/readme", "hello\n");
  }
  ~StagingKeeperTest() override {
    if (server_ > 0) ::kill(server_, SIGKILL);
    std::filesystem::remove(staging_path_);
  }

  // Stages the archive, releases the guard and takes the keeper it names.
  void stage_and_release() {
    std::vector<std::string> argv{"/bin/sh", "-c", k_keeper_harness, "sh", dir_.path(), GetParam().server};
    const std::vector<std::string> arguments{staging_path_, "token1", folder_};
    if (GetParam().login_shell != nullptr) {
      argv.insert(argv.end(),
                  {GetParam().login_shell, "-c", command_for_any_login_shell(stage_archive_script(), arguments)});
    } else {
      if (GetParam().shell == std::string("busybox sh")) {
        argv.insert(argv.end(), {"busybox", "sh"});
      } else {
        argv.push_back(GetParam().shell);
      }
      argv.insert(argv.end(), {"-c", std::string(stage_archive_script()), "sh"});
      argv.insert(argv.end(), arguments.begin(), arguments.end());
    }
    const lab::ProcessResult result = lab::run_process(argv, {}, std::chrono::seconds(30));
    if (lab::file_exists(dir_ / "server.pid")) server_ = std::stoi(lab::read_file(dir_ / "server.pid"));
    ASSERT_FALSE(result.timed_out);
    ASSERT_EQ(result.out, "status=0\noutput closed\nerrors closed\n") << lab::read_file(dir_ / "err");
    const std::string output = lab::read_file(dir_ / "out");
    const std::string keeper_line = output.substr(output.rfind('\n', output.size() - 2) + 1);
    keeper_ = parse_keeper_line(keeper_line.substr(0, keeper_line.size() - 1));
    ASSERT_TRUE(keeper_) << output;
    ASSERT_TRUE(lab::file_exists(staging_path_));
    ASSERT_TRUE(process_lives(keeper_pid()));
  }

  // Runs the run's removal of the staged file, with `path_prefix` first on
  // its PATH; its status.
  int remove_as_the_run_does(const std::string& path_prefix = "") const {
    lab::ProcessOptions options;
    if (!path_prefix.empty()) options.environment["PATH"] = path_prefix + ":/usr/bin:/bin";
    std::vector<std::string> argv = {"-c",
                                     std::string(remove_staged_script()),
                                     "sh",
                                     staging_path_,
                                     inode_of_staging_file(),
                                     keeper_->process_id,
                                     keeper_->start};
    if (GetParam().shell == std::string("busybox sh")) {
      argv.insert(argv.begin(), {"busybox", "sh"});
    } else {
      argv.insert(argv.begin(), GetParam().shell);
    }
    return lab::run_process(argv, options, std::chrono::seconds(30)).exit_code;
  }

  std::string inode_of_staging_file() const {
    struct stat status {};
    return ::lstat(staging_path_.c_str(), &status) == 0 ? std::to_string(status.st_ino) : "none";
  }

  pid_t keeper_pid() const { return static_cast<pid_t>(std::stol(keeper_->process_id)); }

  lab::TemporaryDirectory dir_;
  std::string folder_ = dir_ / "folder";
  std::string staging_path_ = "/tmp/backup_keeper_" + std::to_string(::getpid()) + "_" +
                              std::string(GetParam().shell).substr(0, 4) + "_" + GetParam().server + "_" +
                              (GetParam().login_shell ? GetParam().login_shell : "") + ".tar.gz";
  pid_t server_ = -1;
  std::optional<StagingKeeper> keeper_;
};

TEST_P(StagingKeeperTest, RemovesTheFileWhenTheConnectionsServerProcessEnds) {
  ASSERT_NO_FATAL_FAILURE(stage_and_release());
  // A removal of the run's that failed leaves the keeper watching.
  const std::string failing_tools = dir_ / "failing-tools";
  lab::make_directory(failing_tools);
  lab::write_file(failing_tools + "/rm", "#!/bin/sh\n[ \"$1\" = -- ] && exit 1\nexec /bin/rm \"$@\"\n", 0755);
  EXPECT_EQ(remove_as_the_run_does(failing_tools), 1);
  EXPECT_TRUE(lab::file_exists(staging_path_));
  EXPECT_TRUE(process_lives(keeper_pid()));

  ::kill(server_, SIGKILL);
  EXPECT_TRUE(
      holds_within_seconds([&] { return !lab::file_exists(staging_path_) && !process_lives(keeper_pid()); }, 10));
}

TEST_P(StagingKeeperTest, EndsOnceTheRunHasRemovedTheFile) {
  ASSERT_NO_FATAL_FAILURE(stage_and_release());
  EXPECT_EQ(remove_as_the_run_does(), 0);
  EXPECT_FALSE(lab::file_exists(staging_path_));
  EXPECT_TRUE(holds_within_seconds([&] { return !process_lives(keeper_pid()); }, 10));
}

TEST_P(StagingKeeperTest, LeavesAFileThatReplacedItsOwnAloneAndEnds) {
  ASSERT_NO_FATAL_FAILURE(stage_and_release());
  std::filesystem::remove(staging_path_);
  lab::write_file(staging_path_, "another run's\n");
  EXPECT_TRUE(holds_within_seconds([&] { return !process_lives(keeper_pid()); }, 10));
  ::kill(server_, SIGKILL);
  EXPECT_EQ(lab::read_file(staging_path_), "another run's\n");
}

INSTANTIATE_TEST_SUITE_P(ShellsAndServers, StagingKeeperTest,
                         ::testing::Values(KeeperCase{"dash", "sshd"}, KeeperCase{"bash", "sshd"},
                                           KeeperCase{"busybox sh", "sshd"}, KeeperCase{"zsh", "sshd"},
                                           KeeperCase{"mksh", "sshd"}, KeeperCase{"ksh93", "sshd"},
                                           KeeperCase{"busybox sh", "dropbear"}, KeeperCase{"dash", "sshd-session"},
                                           // Debian's csh hands the command copies of its streams on 3 to 5.
                                           KeeperCase{"dash", "sshd", "bsd-csh"}, KeeperCase{"dash", "sshd", "tcsh"}),
                         [](const auto& instance) {
                           std::string shell = instance.param.shell;
                           if (shell == "busybox sh") shell = "busybox";
                           if (instance.param.login_shell != nullptr)
                             shell = std::string(instance.param.login_shell) + "_login_" + shell;
                           std::replace(shell.begin(), shell.end(), '-', '_');
                           std::string server = instance.param.server;
                           std::replace(server.begin(), server.end(), '-', '_');
                           return shell + "_under_" + server;
                         });

}  // namespace
}  // namespace remote_backup
