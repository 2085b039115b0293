// Room on both sides under whole runs. The server's /tmp keeps a reserve
// for the server's other programs: tar is stopped before it, its file
// removed, and the records give the figures, on OpenSSH, Dropbear and a
// BusyBox account alike; a folder that fits is backed up. A local file
// system too small for the archive is a copy error before any of it
// travels, and the run still removes the staging file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "base/text/byte_count.h"
#include "lab/backup_fixture.h"
#include "lab/dropbear_test_server.h"
#include "lab/lowest_free_space.h"
#include "lab/test_identities.h"
#include "lab/tmpfs_mount.h"

namespace {

using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr std::uint64_t k_mib = 1 << 20;

class DiskRoom : public lab::BackupFixture {
 protected:
  void SetUp() override {
    if (!lab::running_as_root()) GTEST_SKIP() << "mounting and the test accounts need root";
    ::chmod(sides_.path().c_str(), 0755);  // the accounts read the remote folder from here
  }

  // Random bytes, which gzip cannot shrink: the archive is as large.
  void add_incompressible(std::uint64_t bytes) const {
    lab::run_checked({"sh", "-c", "head -c $1 /dev/urandom > \"$0\" && chmod 0644 \"$0\"", remote_folder_ + "/data",
                      std::to_string(bytes)});
  }

  // The size of the archive the server's tar makes of the remote folder.
  std::uint64_t archive_size() const {
    return std::stoull(lab::run_checked({"sh", "-c", "tar -czf - -C \"$0\" . | wc -c", remote_folder_}));
  }

  // The local folder on a file system of its own, so that the download
  // takes nothing from the server's /tmp.
  void mount_local(std::uint64_t size) { local_.emplace(local_folder_, size); }

  // Asserts the six records of a good run; the archive's path.
  std::string expect_backed_up(const lab::ProcessResult& result) const {
    const std::string name = lab::archive_name_of(result);
    const std::string local_path = local_folder_ + "/" + name;
    EXPECT_THAT(lab::log_records(result.err), lab::run_records({.archive_name = name, .local_path = local_path}))
        << result.err;
    EXPECT_EQ(result.exit_code, 0);
    return local_path;
  }

  static std::vector<std::string> staging_files() {
    std::vector<std::string> names;
    for (const std::string& name : lab::names_in("/tmp"))
      if (name.rfind("backup_", 0) == 0) names.push_back(name);
    return names;
  }

  std::optional<lab::TmpfsMount> local_;
};

// The server kinds a stopped tar is shown on.
enum class ServerKind { openssh, dropbear, busybox };

class ServerRoom : public DiskRoom, public ::testing::WithParamInterface<ServerKind> {
 protected:
  // Starts a server of the case's kind, unless it is the suite's, and
  // says how to run against it.
  lab::RunOptions server_of_the_case() {
    lab::RunOptions options;
    if (GetParam() == ServerKind::dropbear) {
      dropbear_ = std::make_unique<lab::TestDropbearServer>();
      home_.trust(dropbear_->host_public_key(), dropbear_->port());
      const lab::TestAccount& account = lab::TestAccount::get();
      options = {
          .port = dropbear_->port(), .username = account.name, .login = lab::Arguments{"--password", account.password}};
    } else if (GetParam() == ServerKind::busybox) {
      const lab::TestAccount& account = lab::TestAccount::busybox();
      lab::SshServerOptions busybox_path;
      busybox_path.extra_config = "Match User " + account.name + "\n  SetEnv PATH=" + lab::k_busybox_tools + "\n";
      busybox_ = std::make_unique<lab::TestSshServer>(busybox_path);
      busybox_->authorize(lab::public_key_of(lab::TestKeys::get().rsa_openssh));
      home_.trust(*busybox_);
      options = {.port = busybox_->port(), .username = account.name};
    }
    return options;
  }

  const char* connection_record() const {
    return GetParam() == ServerKind::dropbear ? lab::k_connected_by_password : lab::k_connected_by_key;
  }

  std::unique_ptr<lab::TestDropbearServer> dropbear_;
  std::unique_ptr<lab::TestSshServer> busybox_;
};

TEST_P(ServerRoom, TarIsStoppedBeforeTheServersTmpFallsBelowItsReserve) {
  mount_local(64 * k_mib);
  add_incompressible(12 * k_mib);
  const lab::RunOptions options = server_of_the_case();
  const lab::TmpRoom server_tmp(8 * k_mib);
  const std::uint64_t size = lab::size_of_file_system("/tmp");
  const std::uint64_t reserve = size / 1024 / 20 * 1024;
  const std::uint64_t free_at_start = lab::free_space_of("/tmp");
  lab::LowestFreeSpace lowest("/tmp");
  const lab::ProcessResult result = run(options);
  const std::uint64_t lowest_free = lowest.stop();

  const std::string name = lab::archive_name_of(result);
  const std::string no_archive =
      "there is no archive: the server removed /tmp/" + name + " when tar was stopped to keep the reserve of its /tmp";
  using remote_backup::format_byte_count;
  EXPECT_THAT(lab::log_records(result.err),
              lab::run_records(
                  {.archive_name = name,
                   .connection = connection_record(),
                   .creation = AllOf(StartsWith(std::string(lab::k_creation_error) +
                                                "tar was stopped before /tmp on the server fell below its "
                                                "reserve of " +
                                                format_byte_count(reserve) + " (5 % of its " + format_byte_count(size) +
                                                ", 1 GiB at most); /tmp had " + format_byte_count(free_at_start) +
                                                " free at the start, tar had written "),
                                     EndsWith(", which were removed")),
                   .copy = std::string(lab::k_copy_error) + no_archive,
                   .removal = std::string(lab::k_removal_error) + no_archive}))
      << result.err;
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_GE(lowest_free, reserve);
  std::cout << "lowest free space of the server's /tmp (" << size / 1024 << " KiB, reserve " << reserve / 1024
            << " KiB) while tar was stopped: " << lowest_free / 1024 << " KiB\n";
  EXPECT_THAT(staging_files(), IsEmpty());
  EXPECT_THAT(lab::names_in(local_folder_), IsEmpty());
}

std::string server_kind_name(const ::testing::TestParamInfo<ServerKind>& instance) {
  static const char* const k_names[] = {"openssh", "dropbear", "busybox"};
  return k_names[static_cast<int>(instance.param)];
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerRoom,
                         ::testing::Values(ServerKind::openssh, ServerKind::dropbear, ServerKind::busybox),
                         server_kind_name);

TEST_F(DiskRoom, FolderThatFitsAboveTheReserveIsBackedUp) {
  mount_local(64 * k_mib);
  add_incompressible(4 * k_mib);
  const std::uint64_t archive = archive_size();
  // The room above the reserve (5 % of /tmp, which grows by the room)
  // holds the archive with about 5 % to spare.
  const std::uint64_t used = lab::size_of_file_system("/tmp") - lab::free_space_of("/tmp");
  const lab::TmpRoom server_tmp(archive + archive / 100 + (used + 2 * archive) / 20);
  EXPECT_EQ(std::filesystem::file_size(expect_backed_up(run())), archive);
}

TEST_F(DiskRoom, LocalFileSystemTooSmallIsACopyErrorBeforeTheTransfer) {
  mount_local(k_mib);
  add_incompressible(3 * k_mib);
  const std::uint64_t archive = archive_size();
  lab::LowestFreeSpace lowest(local_folder_);
  const lab::ProcessResult result = run();
  const std::uint64_t lowest_free = lowest.stop();
  const std::string name = lab::archive_name_of(result);
  using remote_backup::format_byte_count;
  EXPECT_THAT(
      lab::log_records(result.err),
      lab::run_records({.archive_name = name,
                        .copy = std::string(lab::k_copy_error) + "not enough room for the archive in the folder '" +
                                local_folder_ + "/': it needs " + format_byte_count(archive) +
                                ", the file system has only " + format_byte_count(k_mib) + " free"}))
      << result.err;
  EXPECT_EQ(result.exit_code, 1);
  // Not a byte of it was written: the file system never had less room.
  EXPECT_EQ(lowest_free, k_mib);
  EXPECT_THAT(lab::names_in(local_folder_), IsEmpty());
  EXPECT_THAT(staging_files(), IsEmpty());
}

// ramfs can neither allocate ahead nor say how much room it has: the
// archive is written as it comes.
TEST_F(DiskRoom, LocalFileSystemThatCannotAllocateAheadStillTakesTheArchive) {
  ASSERT_EQ(::mount("ramfs", local_folder_.c_str(), "ramfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0)
      << std::strerror(errno);
  EXPECT_EQ(listing_of(expect_backed_up(run())), k_expected_listing);
  ::umount2(local_folder_.c_str(), MNT_DETACH);
}

}  // namespace
