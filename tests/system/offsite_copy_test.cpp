// The off-site step against a real remote: rclone's SFTP backend to a
// second OpenSSH server on loopback, age with a fresh identity. Copies
// decrypt to the archive; a cut upload leaves nothing under the final name
// and the next run completes it; a remote that was down is caught up
// newest first; the far side keeps what the rules keep and nothing of
// anyone else's is touched; no recipients, nothing leaves.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "lab/child_process.h"
#include "lab/sftp_remote.h"
#include "lab/temporary_directory.h"
#include "service/offsite_step.h"

namespace {

namespace fs = std::filesystem;
using remote_backup::OffsiteChoice;
using remote_backup::OffsiteOutcome;
using ::testing::HasSubstr;
using ::testing::Not;

std::string archive_of_day(const std::string& day) {
  return "backup_" + day + "_020000.tar.gz";
}

// Stand-in for the instance's rules: the newest `count` archives.
remote_backup::KeptByRetention newest(std::size_t count) {
  return [count](std::vector<std::string> names) {
    std::sort(names.rbegin(), names.rend());
    if (names.size() > count) names.resize(count);
    return names;
  };
}

std::string random_bytes(std::size_t size) {
  return lab::run_checked({"head", "-c", std::to_string(size), "/dev/urandom"});
}

class OffsiteCopyTest : public ::testing::Test {
 protected:
  OffsiteCopyTest() {
    ::setenv("RCLONE_CONFIG", remote_.rclone_config().c_str(), 1);
    lab::make_directory(local_);
    folder_fd_ = ::open(local_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  ~OffsiteCopyTest() override {
    ::close(folder_fd_);
    ::unsetenv("RCLONE_CONFIG");
    for (const char* name : {"RCLONE_BWLIMIT", "RCLONE_LOW_LEVEL_RETRIES"}) ::unsetenv(name);
  }

  std::string add_archive(const std::string& day, std::size_t size = 300000) {
    const std::string name = archive_of_day(day);
    lab::write_file(local_ + "/" + name, random_bytes(size), 0600);
    return name;
  }

  OffsiteChoice upload_choice() const {
    return remote_backup::choose_offsite(remote_.remote_path(), remote_.age_recipients());
  }

  OffsiteOutcome copy(const std::vector<std::string>& good, const remote_backup::KeptByRetention& kept,
                      const OffsiteChoice& choice) {
    journal_.clear();
    return remote_backup::copy_offsite(choice, folder_fd_, good, kept,
                                       [this](const std::string& line) { journal_ += line + "\n"; });
  }
  OffsiteOutcome copy(const std::vector<std::string>& good, const remote_backup::KeptByRetention& kept) {
    return copy(good, kept, upload_choice());
  }

  // The far copy of `archive`, decrypted with the identity kept elsewhere.
  std::string decrypted(const std::string& archive) const {
    return lab::run_checked({"age", "-d", "-i", remote_.age_identity(), remote_.folder() + "/" + archive + ".age"});
  }

  lab::SftpRemote remote_;
  lab::TemporaryDirectory sides_;
  std::string local_ = sides_ / "local";
  int folder_fd_ = -1;
  std::string journal_;
};

TEST_F(OffsiteCopyTest, CopyIsEncryptedVerifiedAndDecryptsToTheArchive) {
  const std::string archive = add_archive("20261201");
  const OffsiteOutcome outcome = copy({archive}, newest(14));
  EXPECT_TRUE(outcome.ran);
  EXPECT_FALSE(outcome.failed) << outcome.reason << journal_;
  EXPECT_EQ(outcome.not_yet_offsite, 0u);
  EXPECT_EQ(lab::names_in(remote_.folder()), std::vector<std::string>{archive + ".age"});
  const std::string encrypted = lab::read_file(remote_.folder() + "/" + archive + ".age");
  EXPECT_TRUE(encrypted.starts_with("age-encryption.org/v1\n"));
  EXPECT_EQ(decrypted(archive), lab::read_file(local_ + "/" + archive));
  // SFTP gives md5 and sha1 (sftp-server's account has a shell): the stronger is compared.
  EXPECT_THAT(journal_, HasSubstr("Copie hors site vérifiée : " + remote_.remote_path() + "/" + archive + ".age (" +
                                  std::to_string(encrypted.size()) + " octets ; taille, sha1)\n"));
  // A second run finds it there and sends nothing.
  EXPECT_FALSE(copy({archive}, newest(14)).failed);
  EXPECT_THAT(journal_, Not(HasSubstr("Envoi hors site de")));
  EXPECT_THAT(journal_, HasSubstr("Copies hors site à jour dans " + remote_.remote_path()));
}

TEST_F(OffsiteCopyTest, APathNotThereYetIsMadeByTheFirstUpload) {
  const std::string archive = add_archive("20261201");
  const OffsiteChoice choice =
      remote_backup::choose_offsite(remote_.remote_path() + "/new/nas", remote_.age_recipients());
  const OffsiteOutcome outcome = copy({archive}, newest(14), choice);
  EXPECT_FALSE(outcome.failed) << outcome.reason << journal_;
  EXPECT_THAT(journal_,
              HasSubstr("Dossier hors site absent, créé au premier envoi : " + remote_.remote_path() + "/new/nas\n"));
  EXPECT_EQ(lab::names_in(remote_.folder() + "/new/nas"), std::vector<std::string>{archive + ".age"});
}

TEST_F(OffsiteCopyTest, WithoutRecipientsNothingLeavesAndTheJournalSaysWhy) {
  const std::string archive = add_archive("20261201");
  const OffsiteOutcome outcome = copy({archive}, newest(14), remote_backup::choose_offsite(remote_.remote_path(), ""));
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(outcome.not_yet_offsite, 1u);
  EXPECT_THAT(journal_, HasSubstr("OFFSITE=" + remote_.remote_path() +
                                  " sans AGE_RECIPIENTS : aucune copie hors site, aucune archive ne part en clair\n"));
  EXPECT_THAT(lab::names_in(remote_.folder()), ::testing::IsEmpty());
}

TEST_F(OffsiteCopyTest, FailedEncryptionLeavesNothingOnTheFarSide) {
  const std::string archive = add_archive("20261201");
  lab::write_file(remote_.age_recipients(), "not a public key\n");
  const OffsiteOutcome outcome = copy({archive}, newest(14));
  EXPECT_TRUE(outcome.failed);
  EXPECT_THAT(outcome.reason, HasSubstr("chiffrement par age échoué"));
  EXPECT_EQ(outcome.not_yet_offsite, 1u);
  EXPECT_THAT(lab::names_in(remote_.folder()), ::testing::IsEmpty());
}

TEST_F(OffsiteCopyTest, CutUploadLeavesNothingUnderTheFinalNameAndTheNextRunCompletesIt) {
  // Slow enough (2 MiB/s for 16 MiB) that the cut comes mid-transfer.
  const std::string archive = add_archive("20261201", 16 << 20);
  const std::string before = lab::read_file(local_ + "/" + archive);
  ::setenv("RCLONE_BWLIMIT", "2M", 1);
  const std::string partial = remote_.folder() + "/." + archive + ".age.partial";
  std::atomic<bool> cut{false};
  std::thread cutter([&] {
    // Once a few blocks arrived, every SFTP session of the remote dies, as
    // with a server gone mid-upload.
    for (int wait = 0; wait < 60000 && !cut; ++wait) {
      std::error_code error;
      const std::uintmax_t arrived = fs::file_size(partial, error);
      if (!error && arrived >= (2u << 20)) {
        for (int pid : lab::sftp_server_processes()) ::kill(pid, SIGKILL);
        cut = true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const OffsiteOutcome outcome = copy({archive}, newest(14));
  cutter.join();
  ASSERT_TRUE(cut) << "the upload was never seen under way: " << journal_;
  EXPECT_TRUE(outcome.failed);
  EXPECT_THAT(outcome.reason, HasSubstr("envoi par rclone échoué"));
  EXPECT_EQ(outcome.not_yet_offsite, 1u);
  EXPECT_FALSE(lab::file_exists(remote_.folder() + "/" + archive + ".age"));
  EXPECT_EQ(lab::read_file(local_ + "/" + archive), before);

  ::unsetenv("RCLONE_BWLIMIT");
  const OffsiteOutcome next = copy({archive}, newest(14));
  EXPECT_FALSE(next.failed) << next.reason << journal_;
  EXPECT_EQ(next.not_yet_offsite, 0u);
  EXPECT_EQ(lab::names_in(remote_.folder()), std::vector<std::string>{archive + ".age"});
  EXPECT_EQ(decrypted(archive), before);
}

TEST_F(OffsiteCopyTest, RemoteDownIsCaughtUpNewestFirstAndTheFarSideKeepsWhatTheRulesKeep) {
  const std::vector<std::string> days = {add_archive("20261201"), add_archive("20261202"), add_archive("20261203"),
                                         add_archive("20261204")};
  // Someone else's names, and an unfinished upload of ours from a run cut
  // short: only the last goes.
  for (const std::string& foreign : {std::string("notes.txt"), std::string("backup_x.tar.gz.age"),
                                     archive_of_day("20261101"), archive_of_day("20261101") + ".age.bak"})
    lab::write_file(remote_.folder() + "/" + foreign, "someone else's\n");
  lab::make_directory(remote_.folder() + "/sub");
  lab::write_file(remote_.folder() + "/sub/" + archive_of_day("20261102") + ".age", "deeper\n");
  lab::write_file(remote_.folder() + "/." + archive_of_day("20261130") + ".age.partial", "cut short\n");

  ASSERT_FALSE(copy({days[0]}, newest(3)).failed) << journal_;
  EXPECT_THAT(journal_, HasSubstr("Envoi hors site inachevé supprimé : " + remote_.remote_path() + "/." +
                                  archive_of_day("20261130") + ".age.partial"));

  // The remote is down for two good runs: each fails and says how many wait.
  const std::string reachable = lab::read_file(remote_.rclone_config());
  std::string unreachable = reachable;
  const std::string port_line = "port = " + std::to_string(remote_.port());
  unreachable.replace(unreachable.find(port_line), port_line.size(), "port = " + std::to_string(lab::free_port()));
  lab::write_file(remote_.rclone_config(), unreachable, 0600);
  // rclone asks a refused port again for seconds: once is enough here.
  ::setenv("RCLONE_LOW_LEVEL_RETRIES", "1", 1);
  const OffsiteOutcome down = copy({days[0], days[1]}, newest(3));
  EXPECT_TRUE(down.failed);
  EXPECT_THAT(down.reason, HasSubstr("liste de " + remote_.remote_path()));
  EXPECT_EQ(down.not_yet_offsite, 2u);  // at most what the rules keep: the far side's content is unknown
  EXPECT_EQ(copy({days[0], days[1], days[2]}, newest(3)).not_yet_offsite, 3u);

  // Back up, after the local retention kept the newest three: the missed
  // ones go, newest first, then the far side keeps its newest three.
  lab::write_file(remote_.rclone_config(), reachable, 0600);
  ::unsetenv("RCLONE_LOW_LEVEL_RETRIES");
  const OffsiteOutcome back = copy({days[1], days[2], days[3]}, newest(3));
  EXPECT_FALSE(back.failed) << back.reason << journal_;
  EXPECT_EQ(back.not_yet_offsite, 0u);
  const auto sent_at = [&](const std::string& archive) { return journal_.find("Envoi hors site de " + archive); };
  EXPECT_LT(sent_at(days[3]), sent_at(days[2]));
  EXPECT_LT(sent_at(days[2]), sent_at(days[1]));
  EXPECT_NE(sent_at(days[1]), std::string::npos) << journal_;
  EXPECT_THAT(journal_,
              HasSubstr("Ancienne copie hors site supprimée : " + remote_.remote_path() + "/" + days[0] + ".age\n"));
  std::vector<std::string> expected = {"notes.txt", "backup_x.tar.gz.age", archive_of_day("20261101"),
                                       archive_of_day("20261101") + ".age.bak", "sub"};
  for (std::size_t day = 1; day < days.size(); ++day) expected.push_back(days[day] + ".age");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lab::names_in(remote_.folder()), expected);
  EXPECT_EQ(lab::names_in(remote_.folder() + "/sub"), std::vector<std::string>{archive_of_day("20261102") + ".age"});
  for (std::size_t day = 1; day < days.size(); ++day)
    EXPECT_EQ(decrypted(days[day]), lab::read_file(local_ + "/" + days[day]));
}

}  // namespace
