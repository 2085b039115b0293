#include "run/archive_name.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "lab/temporary_directory.h"
#include "lab/unknown_name_holder.h"

namespace remote_backup {
namespace {

// Read from the clock the name is made from: time() may still show the
// previous second for a few milliseconds after the system clock turned.
std::string local_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  ::localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  return text;
}

TEST(ArchiveName, IsBackupThenLocalStartTimeThenTarGz) {
  const std::string before = local_stamp();
  const std::string name = generate_archive_name();
  const std::string after = local_stamp();
  EXPECT_THAT(name, ::testing::MatchesRegex("backup_[0-9]{8}_[0-9]{6}\\.tar\\.gz"));
  EXPECT_EQ(name.size(), 29u);
  const std::string stamp = name.substr(7, 15);
  EXPECT_TRUE(stamp == before || stamp == after) << name;
}

bool always_free(const std::string&) {
  return true;
}

// Places of this test process alone: other test programs on this machine
// claim names too.
remote_backup::ArchiveNamePlaces places(const std::string& server, const std::string& folder = "folder") {
  const std::string process = " of test " + std::to_string(::getpid());
  return {server + process, folder + process};
}

const remote_backup::ArchiveNamePlaces k_places = places("server");

TEST(ArchiveName, RunsAliveAtTheSameTimeNeverShareAName) {
  const ArchiveNameClaim first(k_places, always_free);
  const ArchiveNameClaim second(k_places, always_free);  // same second: waits for the next one
  EXPECT_NE(first.name(), second.name());
  EXPECT_THAT(second.name(), ::testing::MatchesRegex("backup_[0-9]{8}_[0-9]{6}\\.tar\\.gz"));
}

TEST(ArchiveName, NameTakenInTheLocalFolderIsNotTaken) {
  std::string name;
  {
    const ArchiveNameClaim earlier(k_places, always_free);
    name = earlier.name();
  }
  // A run of this same second that has ended left its file behind.
  const ArchiveNameClaim next(k_places, [&](const std::string& candidate) { return candidate != name; });
  EXPECT_GT(next.name(), name);
}

// A run of this same user holds its name however long the wait: a crowd
// of runs started together spreads over as many seconds.
TEST(ArchiveName, NameHeldByAnotherRunOfThisUserIsWaitedForBeyondTheLongestWait) {
  const ArchiveNameClaim first(k_places, always_free);
  const ArchiveNameClaim second(k_places, always_free, std::chrono::seconds(0));
  EXPECT_NE(first.name(), second.name());
  EXPECT_TRUE(second.holds_claim());
}

struct HeldNamesCase {
  const char* name;
  int held_claim;  // which of the names' claims an unknown process holds (-1: none)
  bool locally;    // a file of each name is in the local folder
};

class ArchiveNameHeldElsewhere : public ::testing::TestWithParam<HeldNamesCase> {};

// Names that someone else holds for the next seconds delay a run by the
// longest wait at most; it then goes on with one of them, unclaimed.
TEST_P(ArchiveNameHeldElsewhere, DelaysARunByTheLongestWaitAtMost) {
  const auto now = std::chrono::system_clock::now();
  std::set<std::string> held;
  std::vector<std::unique_ptr<lab::UnknownNameHolder>> holders;
  for (int second = 0; second < 10; ++second) {
    const std::string name = archive_name_at(now + std::chrono::seconds(second));
    held.insert(name);
    if (GetParam().held_claim >= 0)
      holders.push_back(std::make_unique<lab::UnknownNameHolder>(
          archive_name_claims(k_places, name).at(static_cast<std::size_t>(GetParam().held_claim))));
  }
  const ArchiveNameClaim claim(
      k_places, [&](const std::string& name) { return !GetParam().locally || !held.contains(name); },
      std::chrono::seconds(0));
  EXPECT_TRUE(held.contains(claim.name())) << claim.name();
  EXPECT_FALSE(claim.holds_claim());
}

INSTANTIATE_TEST_SUITE_P(Table, ArchiveNameHeldElsewhere,
                         ::testing::Values(HeldNamesCase{"by_an_unknown_process_for_the_server", 0, false},
                                           HeldNamesCase{"by_an_unknown_process_for_the_folder", 1, false},
                                           HeldNamesCase{"in_the_local_folder", -1, true},
                                           HeldNamesCase{"both", 0, true}),
                         [](const auto& instance) { return std::string(instance.param.name); });

const auto k_stopped = std::chrono::sys_days{std::chrono::year{2030} / 1 / 2} + std::chrono::hours(3);

// A clock that stands still but for the waits: each reading after the first
// is a second later, so a claim that waited has another name, and one that
// did not has the first second's, however fast the machine.
remote_backup::WallClock clock_moved_by_waits() {
  return [readings = 0]() mutable { return k_stopped + std::chrono::seconds(readings++); };
}

// Nothing that forty runs for other servers and other folders could share
// is shared: all take the same second at once, each holding its claims.
TEST(ArchiveNamePlace, RunsForOtherServersAndFoldersTakeOneSecondTogether) {
  std::vector<std::unique_ptr<ArchiveNameClaim>> claims;
  for (int run = 0; run < 40; ++run)
    claims.push_back(
        std::make_unique<ArchiveNameClaim>(places("server " + std::to_string(run), "folder " + std::to_string(run)),
                                           always_free, ArchiveNameClaim::k_longest_wait, clock_moved_by_waits()));
  for (const auto& claim : claims) {
    EXPECT_EQ(claim->name(), archive_name_at(k_stopped));
    EXPECT_TRUE(claim->holds_claim());
  }
}

struct SharedPlaceCase {
  const char* name;
  remote_backup::ArchiveNamePlaces first;
  remote_backup::ArchiveNamePlaces second;
};

class ArchiveNameSharedPlace : public ::testing::TestWithParam<SharedPlaceCase> {};

// Runs that could meet in one server's /tmp or in one local folder never
// take one name: the second waits for the next second.
TEST_P(ArchiveNameSharedPlace, TakesTheNextSecond) {
  const ArchiveNameClaim first(GetParam().first, always_free, ArchiveNameClaim::k_longest_wait, clock_moved_by_waits());
  const ArchiveNameClaim second(GetParam().second, always_free, ArchiveNameClaim::k_longest_wait,
                                clock_moved_by_waits());
  EXPECT_EQ(first.name(), archive_name_at(k_stopped));
  EXPECT_EQ(second.name(), archive_name_at(k_stopped + std::chrono::seconds(1)));
  EXPECT_TRUE(second.holds_claim());
}

INSTANTIATE_TEST_SUITE_P(
    Places, ArchiveNameSharedPlace,
    ::testing::Values(SharedPlaceCase{"one_server_two_folders", places("s", "f1"), places("s", "f2")},
                      SharedPlaceCase{"two_servers_one_folder", places("s1", "f"), places("s2", "f")},
                      SharedPlaceCase{"one_server_one_folder", places("s", "f"), places("s", "f")}),
    [](const auto& instance) { return std::string(instance.param.name); });

// Every spelling of one folder is one place, whatever its text; other
// folders are other places.
TEST(ArchiveNamePlace, KnowAFolderByWhatItIsNotHowItIsSpelled) {
  const lab::TemporaryDirectory directory;
  lab::make_directory(directory / "dir");
  lab::make_directory(directory / "other");
  std::filesystem::create_directory_symlink("dir", directory / "link");
  const std::string folder = archive_name_places("h", 22, directory / "dir").local_folder;
  for (const std::string& spelling : {directory / "dir/", directory / "dir/.", directory / "./dir",
                                      directory / "other/../dir", directory / "link", directory / "link/"})
    EXPECT_EQ(archive_name_places("h", 22, spelling).local_folder, folder) << spelling;
  EXPECT_NE(archive_name_places("h", 22, directory / "other").local_folder, folder);
  // A folder that is not there yet: known by its absolute path.
  EXPECT_EQ(archive_name_places("h", 22, directory / "missing/").local_folder,
            archive_name_places("h", 22, directory / "dir/../missing").local_folder);
  EXPECT_NE(archive_name_places("h", 22, directory / "missing").local_folder,
            archive_name_places("h", 22, directory / "missing-too").local_folder);
}

TEST(ArchiveNamePlace, KnowAServerByItsHostAsTypedAndItsPort) {
  const auto server = [](const std::string& host, std::int64_t port) {
    return archive_name_places(host, port, ".").server;
  };
  EXPECT_EQ(server("Backup.Example.ORG", 22), server("backup.example.org", 22));
  EXPECT_NE(server("backup.example.org", 22), server("backup.example.org", 2222));
  // Two names for one server are two places: its own claim of the staging path refuses the second.
  EXPECT_NE(server("127.0.0.1", 22), server("localhost", 22));
}

// Claims stay within an abstract socket's name for the longest host names
// and paths, apart from each other, and are held.
TEST(ArchiveNamePlace, LongPlacesAreClaimedToo) {
  const remote_backup::ArchiveNamePlaces long_places = places(std::string(250, 'h'), std::string(4000, 'f'));
  const std::vector<std::string> claims = archive_name_claims(long_places, "backup_20300102_030405.tar.gz");
  ASSERT_EQ(claims.size(), 2u);
  EXPECT_LE(claims[0].size(), 107u);
  EXPECT_LE(claims[1].size(), 107u);
  EXPECT_NE(claims[0], claims[1]);
  EXPECT_NE(claims, archive_name_claims(places(std::string(249, 'h'), std::string(4000, 'f')),
                                        "backup_20300102_030405.tar.gz"));
  const ArchiveNameClaim claim(long_places, always_free, ArchiveNameClaim::k_longest_wait, clock_moved_by_waits());
  EXPECT_TRUE(claim.holds_claim());
}

// A run that waited for a free second is named after the second it then
// starts in, read from the same clock as the log's time stamps.
TEST(ArchiveNameClock, NameAfterAWaitIsTheSecondTheWaitEndedIn) {
  const ArchiveNameClaim first(k_places, always_free);
  const ArchiveNameClaim second(k_places, always_free);  // waits for the next second
  // The wait ends just after a second began: a second read now is the same.
  EXPECT_EQ(second.name(), archive_name_at(std::chrono::system_clock::now()));
  EXPECT_GT(second.name(), first.name());
}

TEST(ArchiveNameClock, NameIsTheLocalTimeOfTheGivenInstant) {
  std::tm noon{};
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 0;
  noon.tm_mday = 2;
  noon.tm_hour = 12;
  noon.tm_min = 3;
  noon.tm_sec = 4;
  noon.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&noon)) + std::chrono::milliseconds(999);
  EXPECT_EQ(archive_name_at(when), "backup_20260102_120304.tar.gz");
}

}  // namespace
}  // namespace remote_backup
