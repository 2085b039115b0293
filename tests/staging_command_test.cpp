// The staging command itself, run by each POSIX shell found on servers
// (dash, bash, BusyBox ash): it claims the staging path only when nobody
// else holds it, and when its input ends or it gets SIGTERM it ends tar and
// removes the file it claimed. It closes its file once while tar writes it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "archive_staging.h"
#include "lab/child_process.h"
#include "lab/temporary_directory.h"

namespace remote_backup {
namespace {

// Runs the staging command in `shell` with the harness `how` (sh code that
// runs "$shell" -c "$command" and prints "status=N"), from `folder`.
struct Harness {
  const char* name;
  const char* how;
};

// Input that never ends: a FIFO opened for reading and writing.
constexpr Harness k_input_open{"input_open", R"(mkfifo "$dir/input"; exec 5<>"$dir/input"
$shell -c "$command" <&5; echo status=$?)"};

// Input that ends once tar has started.
constexpr Harness k_input_ends{"input_ends", R"({ i=0; while [ ! -s "$dir/tar.pid" ] && [ $i -lt 400 ]; do
  sleep 0.05; i=$((i+1)); done; } | $shell -c "$command"; echo status=$?)"};

// SIGTERM to the shell alone once tar has started, as Dropbear sends it.
constexpr Harness k_terminated{"terminated", R"(mkfifo "$dir/input"; exec 5<>"$dir/input"
$shell -c "$command" <&5 & shell_pid=$!
i=0; while [ ! -s "$dir/tar.pid" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done
kill -TERM $shell_pid; wait $shell_pid; echo status=$?)"};

class StagingCommandTest : public ::testing::TestWithParam<const char*> {
 protected:
  StagingCommandTest() {
    lab::make_directory(folder_);
    lab::write_file(folder_ + "/readme", "hello\n");
    lab::make_directory(slow_tools_);
    // A tar that says who it is and then works for ever.
    lab::write_file(slow_tools_ + "/tar", "#!/bin/sh\necho $$ > '" + dir_ / "tar.pid" + "'\nexec sleep 60\n", 0755);
    lab::make_directory(held_tools_);
    // A tar that opens its archive as tar does and holds it until told to end.
    lab::write_file(held_tools_ + "/tar",
                    "#!/bin/sh\nexec 4>\"$2\"; echo start >&4; i=0\n"
                    "while [ ! -e '" +
                        release_ + "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n",
                    0755);
  }
  ~StagingCommandTest() override { std::filesystem::remove(staging_path_); }

  std::string run(const Harness& harness, const std::string& path_prefix = "") const {
    lab::ProcessOptions options;
    if (!path_prefix.empty()) options.environment["PATH"] = path_prefix + ":/usr/bin:/bin";
    const std::string script = "dir=$1 shell=$2 command=$3\n" + std::string(harness.how);
    const lab::ProcessResult result = lab::run_process(
        {"/bin/sh", "-c", script, "sh", dir_.path(), GetParam(), create_archive_command(folder_, archive_name_)},
        options, std::chrono::seconds(30));
    EXPECT_FALSE(result.timed_out);
    return result.out;
  }

  // No process is left of the tar whose pid it wrote.
  bool tar_has_ended() const {
    const pid_t pid = std::stoi(lab::read_file(dir_ / "tar.pid"));
    return ::kill(pid, 0) != 0;
  }

  lab::TemporaryDirectory dir_;
  std::string folder_ = dir_ / "remote folder";
  std::string slow_tools_ = dir_ / "slow-tools";
  std::string held_tools_ = dir_ / "held-tools";
  std::string release_ = dir_ / "release";
  std::string archive_name_ = "backup_test_" + std::to_string(::getpid()) + "_" + GetParam()[0] + ".tar.gz";
  std::string staging_path_ = remote_archive_path(archive_name_);
};

TEST_P(StagingCommandTest, PacksTheFolderIntoAFileOnlyTheAccountReads) {
  EXPECT_EQ(run(k_input_open), "status=0\n");
  EXPECT_EQ(std::filesystem::status(staging_path_).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(lab::run_checked({"tar", "-tzf", staging_path_}), "./\n./readme\n");
}

TEST_P(StagingCommandTest, LeavesAPathThatIsTakenAloneAndSaysSo) {
  const std::string target = dir_ / "target";
  lab::write_file(target, "precious\n");
  // A planted file that anyone may write, then a link to a file the account may write.
  lab::write_file(staging_path_, "planted\n", 0666);
  EXPECT_EQ(run(k_input_open), "status=73\n");
  EXPECT_EQ(lab::read_file(staging_path_), "planted\n");

  std::filesystem::remove(staging_path_);
  std::filesystem::create_symlink(target, staging_path_);
  EXPECT_EQ(run(k_input_open), "status=73\n");
  EXPECT_TRUE(std::filesystem::is_symlink(staging_path_));
  EXPECT_EQ(lab::read_file(target), "precious\n");
}

TEST_P(StagingCommandTest, EndsTarAndRemovesItsFileWhenItsInputEnds) {
  EXPECT_THAT(run(k_input_ends, slow_tools_), ::testing::StartsWith("status="));
  EXPECT_TRUE(tar_has_ended());
  EXPECT_FALSE(lab::file_exists(staging_path_));
}

TEST_P(StagingCommandTest, EndsTarAndRemovesItsFileOnSigterm) {
  EXPECT_THAT(run(k_terminated, slow_tools_), ::testing::StartsWith("status="));
  EXPECT_TRUE(tar_has_ended());
  EXPECT_FALSE(lab::file_exists(staging_path_));
}

// Closes of the file named `name` in /tmp read from `inotify`: 'w' after
// writing, 'r' after reading. Waits up to `timeout_ms` for the first.
std::string closes_seen(int inotify, const std::string& name, int timeout_ms) {
  std::string closes;
  pollfd ready{inotify, POLLIN, 0};
  while (::poll(&ready, 1, timeout_ms) > 0) {
    alignas(inotify_event) char buffer[4096];
    const ssize_t count = ::read(inotify, buffer, sizeof buffer);
    for (ssize_t at = 0; at < count;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && name == event->name) closes += (event->mask & IN_CLOSE_WRITE) ? 'w' : 'r';
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    timeout_ms = 0;
  }
  return closes;
}

// tar's open truncates the claimed file, and ext4 writes a truncated file
// back in full at its next close: a close while tar writes takes that on
// itself, so the whole archive is not written to the server's disk.
TEST_P(StagingCommandTest, ClosesItsFileOnceWhileTarStillWritesIt) {
  const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(inotify, 0);
  ASSERT_GE(::inotify_add_watch(inotify, "/tmp", IN_CLOSE_WRITE | IN_CLOSE_NOWRITE), 0);
  std::string closes_while_tar_runs;
  std::thread watcher([&] {
    for (int waited = 0; waited < 15000 && closes_while_tar_runs.find('r') == std::string::npos; waited += 50)
      closes_while_tar_runs += closes_seen(inotify, archive_name_, 50);
    lab::write_file(release_, "");
  });
  EXPECT_EQ(run(k_input_open, held_tools_), "status=0\n");
  watcher.join();
  const std::string closes = closes_while_tar_runs + closes_seen(inotify, archive_name_, 0);
  ::close(inotify);
  // The claim's, the helper's while tar holds the file, tar's.
  EXPECT_EQ(closes, "wrw");
  EXPECT_EQ(lab::read_file(staging_path_), "start\n");
}

INSTANTIATE_TEST_SUITE_P(Shells, StagingCommandTest, ::testing::Values("dash", "bash", "busybox sh"),
                         [](const auto& instance) {
                           std::string name = instance.param;
                           return name == "busybox sh" ? std::string("busybox") : name;
                         });

}  // namespace
}  // namespace remote_backup
