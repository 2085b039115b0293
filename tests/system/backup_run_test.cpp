// Whole backup runs against a real OpenSSH server on this machine: the
// archive made on the server, downloaded, removed; each judged by the exact
// log records, the files on both sides and the exit status.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "lab/backup_fixture.h"
#include "lab/test_identities.h"

namespace {

namespace fs = std::filesystem;
using lab::archive_name_of;
using lab::names_in;

using lab::copied_record;
using BackupRunTest = lab::BackupFixture;

TEST_F(BackupRunTest, FullRunLeavesOnlyThePrivateArchiveWithTheWholeFolder) {
  const lab::ProcessResult result = run();
  const std::string name = archive_name_of(result);
  const std::string local_path = local_folder_ + "/" + name;
  EXPECT_THAT(lab::log_records(result.err), lab::run_records({.archive_name = name, .local_path = local_path}));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(names_in(local_folder_), std::vector<std::string>{name});
  EXPECT_EQ(listing_of(local_path), k_expected_listing);
  struct stat status {};
  ASSERT_EQ(::stat(local_path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_FALSE(lab::file_exists("/tmp/" + name)) << "staging file left on the server";
}

TEST_F(BackupRunTest, RunsStartedTogetherUseDistinctArchives) {
  std::vector<std::unique_ptr<lab::ChildProcess>> runs;
  for (int i = 0; i < 3; ++i) runs.push_back(start());
  std::vector<std::string> names;
  for (auto& process : runs) {
    const lab::ProcessResult result = process->wait();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    names.push_back(archive_name_of(result));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names_in(local_folder_), names);
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  for (const auto& name : names) EXPECT_EQ(listing_of(local_folder_ + "/" + name), k_expected_listing);
}

// Folder names that a shell would split, expand or run: each must reach tar
// as one literal folder, and nothing may run on the server.
class HostileFolderName : public BackupRunTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(HostileFolderName, IsArchivedAsOneLiteralFolderAndRunsNothing) {
  const std::string marker = sides_ / "ran";
  std::string name = GetParam();
  for (std::size_t at; (at = name.find("MARKER")) != std::string::npos;) name.replace(at, 6, marker);
  const std::string folder = sides_ / name;  // the marker's slashes make nested folders
  fs::create_directories(fs::path(folder).parent_path());
  fs::rename(remote_folder_, folder);

  const lab::ProcessResult result = run({.remote_folder = folder});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string archive = archive_name_of(result);
  EXPECT_EQ(listing_of(local_folder_ + "/" + archive), k_expected_listing);
  EXPECT_FALSE(lab::file_exists(marker)) << "a command in the folder name ran on the server";
}

INSTANTIATE_TEST_SUITE_P(Names, HostileFolderName,
                         ::testing::Values("with spaces", "it's 'quoted'", "double \"quoted\"", "$(touch MARKER)",
                                           "`touch MARKER`", "x; touch MARKER", "x && touch MARKER #", "new\nline",
                                           "$HOME", "100% {0} \\back", "-C"));

// tar gives up before the first member and stops its gzip with SIGTERM:
// what gzip wrote by then, nothing or a gzip stream of nothing as the
// machine's timing has it, is no backup and is not kept; the record says
// it is empty, not damaged.
TEST_F(BackupRunTest, MissingRemoteFolderIsReportedAndTheRunGoesOn) {
  const std::string folder = sides_ / "no such 100% {0} \\folder";
  const lab::ProcessResult result = run({.remote_folder = folder});
  const std::string name = archive_name_of(result);
  std::string tar_name = folder;  // tar doubles backslashes in its messages
  for (std::size_t at = 0; (at = tar_name.find('\\', at)) != std::string::npos; at += 2) tar_name.insert(at, "\\");
  EXPECT_THAT(lab::log_records(result.err),
              lab::run_records({.archive_name = name,
                                .creation = std::string(lab::k_creation_error) + "tar: " + tar_name +
                                            ": Cannot open: No such file or directory\n"
                                            "    tar: Error is not recoverable: exiting now\n",
                                .copy = ::testing::AnyOf(
                                    std::string(lab::k_copy_error) +
                                        "the archive is empty: tar wrote nothing (no byte came); it was not kept",
                                    std::string(lab::k_copy_error) +
                                        "the archive is empty: tar wrote nothing (20 bytes of gzip holding no "
                                        "byte); it was not kept")}));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(lab::names_in(local_folder_), ::testing::IsEmpty());
  EXPECT_FALSE(lab::file_exists("/tmp/" + name));
}

TEST_F(BackupRunTest, TildeIsNotExpanded) {
  const lab::ProcessResult result = run({.remote_folder = "~"});
  const std::vector<std::string> records = lab::log_records(result.err);
  ASSERT_EQ(records.size(), 6u) << result.err;
  EXPECT_EQ(records[2],
            "ERROR - Erreur lors de la création de l'archive : tar: ~: Cannot open: No such file or directory\n"
            "    tar: Error is not recoverable: exiting now\n");
}

TEST_F(BackupRunTest, RelativeFolderIsTakenFromTheAccountsStartingDirectory) {
  // root's commands start in root's home directory on this server.
  const std::string home = lab::run_checked({"sh", "-c", "getent passwd root | cut -d: -f6"});
  const std::string relative = fs::path(sides_.path()).lexically_relative(home.substr(0, home.size() - 1)) / "remote";
  const lab::ProcessResult result = run({.remote_folder = relative});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(listing_of(local_folder_ + "/" + archive_name_of(result)), k_expected_listing);
}

TEST_F(BackupRunTest, MissingLocalFolderIsACopyErrorAndNothingIsCreated) {
  const std::string missing = sides_ / "absent";
  const lab::ProcessResult result = run({.local_folder = missing});
  const std::string name = archive_name_of(result);
  EXPECT_THAT(lab::log_records(result.err),
              lab::run_records({.archive_name = name,
                                .copy = std::string(lab::k_copy_error) + "cannot create a file in the folder '" +
                                        missing + "/': No such file or directory"}));
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_FALSE(lab::file_exists(missing));
  EXPECT_FALSE(lab::file_exists("/tmp/" + name));
}

struct LocalFolderCase {
  const char* name;
  std::string typed;  // relative to the working directory
  std::string shown_prefix;
};

class LocalFolderSpelling : public BackupRunTest, public ::testing::WithParamInterface<LocalFolderCase> {};

TEST_P(LocalFolderSpelling, ArchiveLandsThereAndTheMessageShowsThePathAsJoined) {
  lab::RunOptions options{.local_folder = GetParam().typed};
  options.process.working_directory = sides_.path();
  const lab::ProcessResult result = run(options);
  const std::string name = archive_name_of(result);
  const std::vector<std::string> records = lab::log_records(result.err);
  ASSERT_EQ(records.size(), 6u) << result.err;
  EXPECT_EQ(records[3], copied_record(GetParam().shown_prefix + name));
  EXPECT_EQ(listing_of(sides_ / (GetParam().shown_prefix + name)), k_expected_listing);
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalFolderSpelling,
                         ::testing::Values(LocalFolderCase{"no_slash", "local", "local/"},
                                           LocalFolderCase{"one_trailing_slash", "local/", "local/"},
                                           LocalFolderCase{"two_trailing_slashes", "local//", "local//"},
                                           LocalFolderCase{"empty_is_the_working_directory", "", ""}),
                         [](const auto& instance) { return std::string(instance.param.name); });

TEST_F(BackupRunTest, ExistingFilesAreKeptAndTheRunTakesTheNextFreeSecond) {
  // The run's name comes from the clock: occupy the names of the next seconds.
  const auto now = std::chrono::system_clock::now();
  std::vector<std::string> occupied;
  for (int second = 0; second < 3; ++second) {
    const std::time_t when = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(second));
    std::tm local{};
    ::localtime_r(&when, &local);
    char name[64];
    std::strftime(name, sizeof name, "backup_%Y%m%d_%H%M%S.tar.gz", &local);
    occupied.push_back(name);
    lab::write_file(local_folder_ + "/" + name, "an earlier backup");
  }
  const lab::ProcessResult result = run();
  EXPECT_EQ(result.exit_code, 0) << result.err;
  const std::string name = archive_name_of(result);
  EXPECT_GT(name, occupied.back());
  for (const auto& earlier : occupied) EXPECT_EQ(lab::read_file(local_folder_ + "/" + earlier), "an earlier backup");
  EXPECT_EQ(listing_of(local_folder_ + "/" + name), k_expected_listing);
}

}  // namespace
