// A backup across a link with a long round trip, made with the lab's latency
// relay: the download's window grows from libssh's own to its largest as it
// measures the link, and is renewed again and again as the file is read;
// what lands must still be the server's folder, byte for byte.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "lab/backup_fixture.h"
#include "lab/latency_relay.h"

namespace {

using ::testing::ElementsAre;
using ::testing::MatchesRegex;
using LongDistanceTest = lab::BackupFixture;

TEST_F(LongDistanceTest, ArchiveLargerThanTheReceiveWindowLandsIntactAcrossA50MillisecondRoundTrip) {
  // Incompressible, so the archive is larger than the largest window, which
  // a 50 ms round trip reaches within the first 8 MiB.
  const std::string remote_folder = sides_ / "far";
  lab::make_directory(remote_folder);
  lab::run_checked({"sh", "-c", "head -c 17825792 /dev/urandom > \"$0\"/data", remote_folder});
  const lab::LatencyRelay relay(server_->port(), std::chrono::milliseconds(25));
  home_.trust(*server_, relay.port());

  const lab::ProcessResult result = run({.remote_folder = remote_folder, .port = relay.port()});
  const std::string name = lab::archive_name_of(result);
  const std::string local_path = local_folder_ + "/" + name;
  EXPECT_THAT(lab::log_records(result.err),
              ElementsAre(MatchesRegex(lab::k_archive_name_record), lab::k_connected_by_key, lab::created_record(name),
                          lab::copied_record(local_path), lab::removed_record(name), lab::k_closing_record));
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NO_THROW(
      lab::run_checked({"sh", "-c", "tar -xzOf \"$0\" ./data | cmp - \"$1\"/data", local_path, remote_folder}));
}

}  // namespace
