// The instance runner with OFFSITE to an SFTP remote on loopback: the
// README's off-site restore commands, run as written with the test's own
// names, give back a folder of odd names, links, modes and owners from the
// encrypted copy alone; an upload that fails fails the unit, says why in
// the ping and the metrics, keeps the archive good, and the next good run
// catches up.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "lab/backup_fixture.h"
#include "lab/documented_commands.h"
#include "lab/file_tree.h"
#include "lab/ping_server.h"
#include "lab/sftp_remote.h"
#include "lab/test_identities.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// This name ties the pieces of one instance together: write_instance() names the .conf file after
// it, the constructor makes its state folder, and run_instance() passes it as the argument.
// metrics() and record() spell "nas" out in their paths, so a change here has to be made there
// too.
constexpr const char* k_offsite_instance = "nas";

constexpr uid_t k_nobody_id = 65534;
constexpr uid_t k_unnamed_id = 4321;  // no account of the machine has it

// Fields are path, type, mode, owner, group and content. For 'l' the content is the link's target,
// for 'h' the path of the entry it shares its file with. Folders stand before what they hold, and
// hard-first before docs/hard-second. The empty path is the root of the tree, so its own mode and
// owner are compared as well.
const std::vector<lab::TreeEntry> k_tree_sent_offsite = {
    {"", 'd', 0751, k_unnamed_id, k_unnamed_id, ""},
    {"docs", 'd', 02750, k_unnamed_id, 0, ""},
    {"docs/report.txt", 'f', 0640, k_unnamed_id, k_unnamed_id, "quarterly figures\n"},
    {"docs/deep", 'd', 0700, k_nobody_id, k_nobody_id, ""},
    {"empty", 'd', 01777, 0, k_nobody_id, ""},
    {"with space", 'f', 0644, 0, 0, "spaces\n"},
    {"quote'\"and\\backslash $HOME", 'f', 0600, k_nobody_id, k_nobody_id, "quotes\n"},
    {"line\nfeed", 'f', 0644, 1234, 5678, "line feed\n"},
    {"-dash", 'f', 0755, 0, 0, "#!/bin/sh\n"},
    {"\xff\xfe not UTF-8", 'f', 0620, 0, k_unnamed_id, "bytes\n"},
    {"été", 'f', 0604, k_nobody_id, 0, "accents\n"},
    {"setuid", 'f', 04755, 0, 0, "setuid\n"},
    {"relative-link", 'l', 0, k_unnamed_id, k_unnamed_id, "with space"},
    {"dangling-link", 'l', 0, k_nobody_id, k_nobody_id, "nowhere"},
    {"hard-first", 'f', 0640, 1234, 5678, "shared content\n"},
    {"docs/hard-second", 'h', 0, 0, 0, "hard-first"},
};

const std::string k_sources = REMOTE_BACKUP_SOURCE_DIR;

// Finds the commands by a marker comment in the README, so the text an operator reads is the text
// that runs. Moving or rewording the marker breaks both tests that call this.
std::vector<std::string> readme_offsite_commands() {
  return lab::markdown_block_after(k_sources + "/README.md", "<!-- off-site restore commands:");
}

std::vector<std::string> manual_offsite_commands() {
  return lab::manual_example_after(k_sources + "/doc/remote-backup.1",
                                   ".\\\" Copies hors site, commandes de restauration");
}

class OffsiteRun : public lab::BackupFixture {
 protected:
  // The folder members are already set when this body runs: they are built from sides_, which
  // belongs to the base class and so is constructed first.
  OffsiteRun() {
    for (const std::string& folder : {configuration_, state_ + "/" + k_offsite_instance, metrics_})
      fs::create_directories(folder);
  }

  // The given lines go after the defaults, so a test can set a key a second time. The restore test
  // does so with REMOTE_FOLDER and needs the later value to win.
  void write_instance(const std::vector<std::string>& lines) const {
    std::string text = "HOSTNAME=127.0.0.1\nPORT=" + server_->port_text() +
                       "\nUSERNAME=root\nPRIVATE_KEY=" + lab::TestKeys::get().rsa_openssh +
                       "\nREMOTE_FOLDER=" + remote_folder_ + "\nLOCAL_FOLDER=" + local_folder_ +
                       "\nMETRICS_FOLDER=" + metrics_ + "\nOFFSITE=" + offsite_.remote_path() +
                       "\nAGE_RECIPIENTS=" + offsite_.age_recipients() + "\n";
    for (const std::string& line : lines) text += line + "\n";
    lab::write_file(configuration_ + "/" + k_offsite_instance + ".conf", text);
  }

  // An empty argument selects the working remote's configuration. A test passes another path to
  // change what rclone sees while the instance's own file stays the same.
  lab::ProcessOptions runner_options(const std::string& rclone_config = "") const {
    lab::ProcessOptions options = process_options();
    options.environment["LAB_CONFIGURATION_FOLDER"] = configuration_;
    options.environment["LAB_ARCHIVES_FOLDER"] = sides_ / "archives";
    options.environment["LAB_STATE_FOLDER"] = state_;
    options.environment["RCLONE_CONFIG"] = rclone_config.empty() ? offsite_.rclone_config() : rclone_config;
    // A refused port is asked once, not for seconds.
    options.environment["RCLONE_LOW_LEVEL_RETRIES"] = "1";
    return options;
  }

  lab::ProcessResult run_instance(const std::string& rclone_config = "") const {
    return lab::run_process({LAB_RUN_INSTANCE, k_offsite_instance}, runner_options(rclone_config),
                            std::chrono::seconds(120));
  }

  std::string metrics() const { return lab::read_file(metrics_ + "/remote-backup-nas.prom"); }
  std::string record() const { return lab::read_file(state_ + "/nas/good-archives"); }

  lab::SftpRemote offsite_;
  std::string configuration_ = sides_ / "etc";
  std::string state_ = sides_ / "state";
  std::string metrics_ = sides_ / "metrics";
};

TEST_F(OffsiteRun, DocumentedCommandsRestoreTheFolderFromTheEncryptedCopyAlone) {
  const std::string tree = sides_ / "data";
  // Setting owners and the setuid bit needs privileges, so a failure here ends the test before
  // anything is compared.
  ASSERT_NO_THROW(lab::make_tree(tree, k_tree_sent_offsite));
  // Taken before the run, so both restored trees are compared with the source as it stood when it
  // was backed up.
  const std::map<std::string, std::string> backed_up = lab::describe_tree(tree);
  write_instance({"REMOTE_FOLDER=" + tree});
  const lab::ProcessResult run = run_instance();
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string archive = lab::copied_archive_name(run);
  ASSERT_FALSE(archive.empty()) << run.err;
  EXPECT_THAT(run.err, HasSubstr("Copie hors site vérifiée : " + offsite_.remote_path() + "/" + archive + ".age ("));
  EXPECT_EQ(lab::instance_metric(metrics(), k_offsite_instance, "remote_backup_archives_not_yet_offsite"), "0");
  // The value "0.000" would mean that no off-site copy has succeeded yet.
  EXPECT_NE(lab::instance_metric(metrics(), k_offsite_instance, "remote_backup_last_offsite_success_timestamp_seconds"),
            "0.000");
  // The backup host is lost: nothing of it is used but the identity kept elsewhere.
  fs::remove_all(local_folder_);

  const std::string elsewhere = sides_ / "elsewhere";
  lab::make_directory(elsewhere);
  const std::string restored_on_server = sides_ / "data.restored";
  std::string script;
  for (const std::string& command : readme_offsite_commands()) script += command + "\n";
  // Pairs of the name written in the README and the one this test uses. Only the matched part is
  // replaced, so an archive name followed by .age keeps that ending.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"offsite:backups/nas", offsite_.remote_path()}, {"/media/keys/nas.agekey", offsite_.age_identity()},
      {"backup_20261215_020000.tar.gz", archive},      {"nas.example.org", "127.0.0.1"},
      {"/srv/data.restored", restored_on_server},
  };
  for (const auto& [documented, actual] : names) {
    // Without this check, a name changed in the README would be replaced nowhere and the script
    // would run against the documented host or path.
    EXPECT_THAT(script, HasSubstr(documented));
    // Each search starts again from the beginning of the script, so an actual name must not
    // contain the documented name it replaces: the loop would never end.
    for (std::size_t at; (at = script.find(documented)) != std::string::npos;)
      script.replace(at, documented.size(), actual);
  }
  // `ssh` as the operator's would be set up for the server.
  const std::string tools = sides_ / "tools";
  lab::make_directory(tools);
  // The script calls /usr/bin/ssh by its full path because it is itself found first under the name
  // ssh. BatchMode makes a missing key or unknown host an error instead of a prompt that would
  // wait for an answer.
  lab::write_file(tools + "/ssh",
                  "#!/bin/sh\nexec /usr/bin/ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes"
                  " -o UserKnownHostsFile='" +
                      home_.known_hosts() + "' -i '" + lab::TestKeys::get().rsa_openssh + "' -p " +
                      server_->port_text() + " \"$@\"\n",
                  0755);
  lab::ProcessOptions options;
  options.working_directory = elsewhere;
  options.environment["PATH"] = tools + ":" + std::string(::getenv("PATH"));
  options.environment["RCLONE_CONFIG"] = offsite_.rclone_config();
  // With -e the shell stops at the first command that fails, so a later success can't hide it.
  // Relative paths in the commands fall in the working directory, elsewhere.
  const lab::ProcessResult restore = lab::run_process({"sh", "-e", "-c", script}, options);
  ASSERT_EQ(restore.exit_code, 0) << script << restore.err;

  EXPECT_THAT(restore.out, HasSubstr(archive + ".age\n"));      // the listing
  EXPECT_THAT(restore.out, HasSubstr(" ./docs/report.txt\n"));  // tar -tv
  EXPECT_EQ(lab::describe_tree(elsewhere + "/restored"), backed_up);
  // The second restore goes through ssh to the loopback server, so its result can be read here as
  // a local folder.
  EXPECT_EQ(lab::describe_tree(restored_on_server), backed_up);
}

TEST(OffsiteDocumentation, ManualPageHoldsTheReadmeCommands) {
  // Two empty lists would be equal, so the size is checked before the comparison with the manual
  // page.
  EXPECT_THAT(readme_offsite_commands(), ::testing::SizeIs(::testing::Ge(4u)));
  EXPECT_EQ(manual_offsite_commands(), readme_offsite_commands());
}

TEST_F(OffsiteRun, FailedUploadFailsTheRunKeepsTheArchiveGoodAndTheNextRunCatchesUp) {
  const lab::PingServer pings;
  // Keeping three archives leaves room for those of all three runs, so none is missing from the
  // final listing because of its age.
  write_instance({"KEEP=3", "PING_URL=" + pings.check_url()});
  const lab::ProcessResult first = run_instance();
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string first_archive = lab::copied_archive_name(first);
  const std::string first_success =
      lab::instance_metric(metrics(), k_offsite_instance, "remote_backup_last_offsite_success_timestamp_seconds");

  // The remote is unreachable for the second run.
  const std::string unreachable = sides_ / "unreachable.conf";
  std::string config = lab::read_file(offsite_.rclone_config());
  const std::string port = "port = " + std::to_string(offsite_.port());
  // Only the port changes, to one where nothing listens, so the connection is refused at once. If
  // the port line were absent, find() would give npos and replace() would throw.
  config.replace(config.find(port), port.size(), "port = " + std::to_string(lab::free_port()));
  lab::write_file(unreachable, config, 0600);
  const lab::ProcessResult second = run_instance(unreachable);
  EXPECT_EQ(second.exit_code, 1) << second.err;
  const std::string second_archive = lab::copied_archive_name(second);
  ASSERT_FALSE(second_archive.empty()) << second.err;
  EXPECT_THAT(second.err, HasSubstr("Copie hors site échouée : liste de " + offsite_.remote_path()));
  EXPECT_THAT(second.err, HasSubstr("connection refused"));  // rclone's own words, in the journal
  // The local copy succeeded, so the archive stays in the record of good ones although the run as
  // a whole exits with 1.
  EXPECT_THAT(record(), HasSubstr(second_archive + "\n"));
  EXPECT_TRUE(lab::file_exists(local_folder_ + "/" + second_archive));
  const std::string after_failure = metrics();
  EXPECT_EQ(lab::instance_metric(after_failure, k_offsite_instance, "remote_backup_last_run_success"), "0");
  EXPECT_EQ(
      lab::instance_metric(after_failure, k_offsite_instance, "remote_backup_last_offsite_success_timestamp_seconds"),
      first_success);
  // Two, not one: the first archive did reach the remote, but the listing failed, so this run
  // could not confirm either of them there.
  EXPECT_EQ(lab::instance_metric(after_failure, k_offsite_instance, "remote_backup_archives_not_yet_offsite"), "2");

  const lab::ProcessResult third = run_instance();
  EXPECT_EQ(third.exit_code, 0) << third.err;
  const std::string third_archive = lab::copied_archive_name(third);
  // The run sends its own new archive before the one left over from the failed run.
  EXPECT_LT(third.err.find("Envoi hors site de " + third_archive),
            third.err.find("Envoi hors site de " + second_archive));
  // An exact match also rules out leftover partial files and a second copy of the first archive.
  EXPECT_THAT(lab::names_in(offsite_.folder()),
              ::testing::ElementsAre(first_archive + ".age", second_archive + ".age", third_archive + ".age"));
  EXPECT_EQ(lab::instance_metric(metrics(), k_offsite_instance, "remote_backup_archives_not_yet_offsite"), "0");

  // Each of the three runs sends two requests, the second with its exit status at the end of the
  // path. Indexes 2 and 3 therefore belong to the failed run, and 5 is the end of the third.
  const std::vector<lab::PingRequest> requests = pings.wait_for_requests(6);
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[3].path, std::string(lab::PingServer::k_check_path) + "/1");
  EXPECT_THAT(requests[3].body, HasSubstr("Copie hors site échouée : liste de " + offsite_.remote_path()));
  EXPECT_EQ(requests[5].path, std::string(lab::PingServer::k_check_path) + "/0");
}

TEST_F(OffsiteRun, AStopDuringTheUploadEndsItAtOnceAndLeavesNothingUnderTheFinalName) {
  // 32 MiB that do not compress, sent at 1 MiB/s: the stop comes mid-upload.
  lab::write_file(remote_folder_ + "/random.bin", lab::run_checked({"head", "-c", "33554432", "/dev/urandom"}));
  // rclone's own settings come from the instance's file.
  write_instance({"RCLONE_BWLIMIT=1M"});
  lab::ChildProcess runner({LAB_RUN_INSTANCE, k_offsite_instance}, runner_options());
  ASSERT_TRUE(runner.wait_for_error_output("Envoi hors site de ", std::chrono::seconds(60)));
  // An upload grows under a name ending in .age.partial. A size above zero shows that data has
  // arrived, not just that the file was opened.
  const auto partial_has_bytes = [&] {
    for (const std::string& name : lab::names_in(offsite_.folder()))
      if (name.ends_with(".age.partial") && fs::file_size(offsite_.folder() + "/" + name) > 0) return true;
    return false;
  };
  // At most 3000 waits of 10 ms, about 30 seconds. The loop also ends when that time runs out, so
  // the condition is asserted again after it.
  for (int wait = 0; wait < 3000 && !partial_has_bytes(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(partial_has_bytes());
  runner.send_signal(SIGTERM);
  // Far less than the upload's half minute left, or rclone's own limits.
  const lab::ProcessResult stopped = runner.wait(std::chrono::seconds(15));
  EXPECT_FALSE(stopped.timed_out);
  EXPECT_EQ(stopped.exit_code, 1) << stopped.err;
  EXPECT_THAT(stopped.err, HasSubstr("Copie hors site échouée : arrêt demandé par le signal 15"));
  // Only the final name is forbidden; a partial file may stay behind.
  for (const std::string& name : lab::names_in(offsite_.folder())) EXPECT_FALSE(name.ends_with(".tar.gz.age")) << name;
  // pgrep exits with 0 when it finds a match. It looks at every process it can see, so an rclone
  // started by something else would fail this check too.
  EXPECT_FALSE(lab::run_process({"pgrep", "-x", "rclone"}).exit_code == 0) << "an rclone is left running";
}

}  // namespace
