// The systemd instance's runner around the real tool and the lab's OpenSSH
// server: what a run records as good, what retention removes, the metrics
// and the pings (to a real HTTP server on the world's loopback), a stop
// signal, and what the tool is given.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/archive_name_claim.h"
#include "base/machine_wide_name.h"
#include "lab/backup_fixture.h"
#include "lab/ping_server.h"
#include "lab/test_identities.h"

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

constexpr const char* k_instance = "nas";

class InstanceRunner : public lab::BackupFixture {
 protected:
  // The folder members have their values by now, since default member initialisers run before this
  // body. The state folder gets a subfolder for the instance, where write_record() puts its file
  // before any run has taken place.
  InstanceRunner() {
    for (const std::string& folder : {configuration_, state_ + "/" + k_instance, metrics_, tools_}) {
      fs::create_directories(folder);
    }
  }

  // The instance's file: the fixture's server and folders, then `lines`.
  void write_instance(const std::vector<std::string>& lines, int port = 0) const {
    // Port 0 stands for the suite's own server; tests with a scripted server pass its port.
    std::string text = "HOSTNAME=127.0.0.1\nPORT=" + std::to_string(port ? port : server_->port()) +
                       "\nUSERNAME=root\nPRIVATE_KEY=" + lab::TestKeys::get().rsa_openssh +
                       "\nREMOTE_FOLDER=" + remote_folder_ + "\nLOCAL_FOLDER=" + local_folder_ + "\n";
    for (const std::string& line : lines) text += line + "\n";
    // The whole file is replaced, so a second call drops the lines of the first: a retry goes back
    // to the suite's server and loses its PING_URL unless told otherwise.
    lab::write_file(configuration_ + "/" + k_instance + ".conf", text);
  }

  lab::ProcessOptions runner_options(const std::map<std::string, std::string>& environment = {}) const {
    lab::ProcessOptions options = process_options();
    options.environment["LAB_CONFIGURATION_FOLDER"] = configuration_;
    options.environment["LAB_ARCHIVES_FOLDER"] = sides_ / "archives";
    options.environment["LAB_STATE_FOLDER"] = state_;
    // Applied last, so that a test's own values win over the ones set above.
    for (const auto& [name, value] : environment) options.environment[name] = value;
    return options;
  }

  lab::ProcessResult run_instance(const std::map<std::string, std::string>& environment = {}) const {
    return lab::run_process({LAB_RUN_INSTANCE, k_instance}, runner_options(environment));
  }

  // A good run's archive, planted: its name and what the record says.
  std::string plant_archive(const std::string& name) const {
    lab::write_file(local_folder_ + "/" + name, "an earlier archive\n", 0600);
    return name;
  }

  std::string record() const {
    const std::string path = state_ + "/" + k_instance + "/good-archives";
    // A text no record can be confused with: an absent file must be told from an empty one.
    return lab::file_exists(path) ? lab::read_file(path) : "(none)";
  }
  void write_record(const std::string& text) const {
    lab::write_file(state_ + "/" + k_instance + "/good-archives", text, 0600);
  }
  std::string metrics() const { return lab::read_file(metrics_ + "/remote-backup-" + k_instance + ".prom"); }

  // A server whose tar writes the whole archive and then ends with 2, as
  // when it skipped a file it could not read: a failed run with an archive.
  const lab::TestSshServer* failing_tar_server() const {
    lab::write_tool(tools_, "tar",
                    "/bin/tar \"$@\" || exit; echo 'tar: ./x: Cannot open: Permission denied' >&2; exit 2");
    return scripted_server(lab::forced_command_script({lab::with_tools(tools_)}));
  }

  std::string configuration_ = sides_ / "etc";
  std::string state_ = sides_ / "state";
  std::string metrics_ = sides_ / "metrics";
  std::string tools_ = sides_ / "tools";
};

// Moves a file's modification time to now plus `from_now`, so a negative value makes it older. The
// access time is left alone, and a link would be changed itself, not its target. A failed
// assertion ends only this function; the calling test goes on.
void set_modified_time(const std::string& path, std::chrono::seconds from_now) {
  const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + from_now.count(), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST_F(InstanceRunner, AGoodRunIsRecordedMeasuredAndPinged) {
  const lab::PingServer pings;
  write_instance({"METRICS_FOLDER=" + metrics_, "PING_URL=" + pings.check_url()});
  const lab::ProcessResult result = run_instance();

  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string archive = lab::copied_archive_name(result);
  ASSERT_FALSE(archive.empty()) << result.err;
  EXPECT_THAT(result.err, HasSubstr("Archive notée comme bonne : " + archive));
  EXPECT_EQ(record(), archive + "\n");
  const std::string text = metrics();
  EXPECT_EQ(lab::instance_metric(text, "nas", "remote_backup_last_run_success"), "1");
  EXPECT_EQ(lab::instance_metric(text, "nas", "remote_backup_last_archive_size_bytes"),
            std::to_string(fs::file_size(local_folder_ + "/" + archive)));
  // No run has failed yet, and the metric says so with zero rather than by being absent.
  EXPECT_EQ(lab::instance_metric(text, "nas", "remote_backup_last_failure_timestamp_seconds"), "0.000");
  // Mode 0644: a collector running under another account must be able to read the file.
  EXPECT_EQ(fs::status(metrics_ + "/remote-backup-nas.prom").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  const std::vector<lab::PingRequest> requests = pings.wait_for_requests(2);
  // Ends the test here if a ping is missing, since the indexing below would read past the vector.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, std::string(lab::PingServer::k_check_path) + "/start");
  EXPECT_EQ(requests[1].method, "POST");
  // The last part of the path is the run's exit status: 0 here, 1 after a failed run, 143 after
  // SIGTERM.
  EXPECT_EQ(requests[1].path, std::string(lab::PingServer::k_check_path) + "/0");
  EXPECT_THAT(requests[1].body, AllOf(HasSubstr("Archive copiée avec succès vers " + local_folder_ + "/" + archive),
                                      HasSubstr("INFO - Connexion SSH fermée.")));
  // The secret part of the address never reaches the journal.
  EXPECT_THAT(result.err, Not(HasSubstr("5ec2e7")));
}

// Two runs over one folder: the first fails but leaves an archive, the second succeeds. The
// archive of the failed run must neither enter the record nor take the one place KEEP=1 gives,
// although its file time is made the newest of all.
TEST_F(InstanceRunner, AFailedRunsArchiveNeverCountsWhateverItsFileTimes) {
  const lab::PingServer pings;
  const std::string earlier_good = plant_archive("backup_20200101_000000.tar.gz");
  write_record(earlier_good + "\n");
  write_instance({"KEEP=1", "METRICS_FOLDER=" + metrics_, "PING_URL=" + pings.check_url()},
                 failing_tar_server()->port());
  const lab::ProcessResult failed = run_instance();
  ASSERT_EQ(failed.exit_code, 1) << failed.err;
  const std::string failed_archive = lab::copied_archive_name(failed);
  ASSERT_FALSE(failed_archive.empty()) << failed.err;
  // The copy succeeded, yet the record is unchanged and the earlier good archive is still the only
  // one it names.
  EXPECT_EQ(record(), earlier_good + "\n");
  // Written while the clock was a day ahead: its time says nothing.
  set_modified_time(local_folder_ + "/" + failed_archive, std::chrono::hours(24));
  // Kept for the end of the test: the good run rewrites the metrics file and must carry this
  // moment over unchanged.
  const std::string failure_time =
      lab::instance_metric(metrics(), "nas", "remote_backup_last_failure_timestamp_seconds");
  EXPECT_NE(failure_time, "0.000");
  const std::vector<lab::PingRequest> requests = pings.wait_for_requests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, std::string(lab::PingServer::k_check_path) + "/1");
  EXPECT_THAT(requests[1].body, HasSubstr("ERROR - Erreur lors de la création de l'archive : "));

  // No port this time, so the retry reaches the suite's server, whose tar is the real one.
  write_instance({"KEEP=1", "METRICS_FOLDER=" + metrics_});
  const lab::ProcessResult retry = run_instance();
  ASSERT_EQ(retry.exit_code, 0) << retry.err;
  const std::string good = lab::copied_archive_name(retry);
  // The retry's archive is the one good archive KEEP=1 keeps; the earlier
  // good one and the failed run's go (a name whose file is gone leaves the
  // record at the next good run).
  EXPECT_EQ(record(), earlier_good + "\n" + good + "\n");
  EXPECT_THAT(lab::names_in(local_folder_), ElementsAre(good));
  EXPECT_THAT(retry.err, AllOf(HasSubstr("Ancienne archive supprimée : " + earlier_good),
                               HasSubstr("Ancienne archive supprimée : " + failed_archive)));
  // The size reported as the last good one must be the retry's, not that of the failed run's
  // archive.
  const std::string text = metrics();
  EXPECT_EQ(lab::instance_metric(text, "nas", "remote_backup_last_good_archive_size_bytes"),
            std::to_string(fs::file_size(local_folder_ + "/" + good)));
  EXPECT_EQ(lab::instance_metric(text, "nas", "remote_backup_last_failure_timestamp_seconds"), failure_time);
}

TEST_F(InstanceRunner, ARunWithNoRecordYetCountsEveryArchiveAsGood) {
  // An upgrade: today's archives, no record; KEEP=3 keeps the new one and
  // the two newest before it.
  for (const char* name :
       {"backup_20200101_000000.tar.gz", "backup_20200102_000000.tar.gz", "backup_20200103_000000.tar.gz"}) {
    plant_archive(name);
  }
  write_instance({"KEEP=3"});
  const lab::ProcessResult result = run_instance();
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const std::string good = lab::copied_archive_name(result);
  // All three planted names are taken into the record along with the new one. The oldest is still
  // listed although its file has just been removed.
  EXPECT_EQ(record(), "backup_20200101_000000.tar.gz\nbackup_20200102_000000.tar.gz\nbackup_20200103_000000.tar.gz\n" +
                          good + "\n");
  // Four archives and KEEP=3: only the one of 20200101 goes.
  EXPECT_THAT(lab::names_in(local_folder_),
              ElementsAre("backup_20200102_000000.tar.gz", "backup_20200103_000000.tar.gz", good));
}

struct RefusedRetentionCase {
  const char* label;
  const char* line;
};

// A retention value that cannot be read must not be replaced by a guess, because a wrong one
// deletes archives. The run still makes and copies its archive, then ends with 1 and removes
// nothing.
class RefusedRetention : public InstanceRunner, public ::testing::WithParamInterface<RefusedRetentionCase> {};

TEST_P(RefusedRetention, RemovesNothingAndFailsTheRun) {
  for (const char* name : {"backup_20200101_000000.tar.gz", "backup_20200102_000000.tar.gz"}) plant_archive(name);
  // A partial file two hours old, which a good run would clear away. Here even that must stay.
  lab::write_file(local_folder_ + "/.backup_20200101_000000.tar.gz.part-Ab12Cd", "partial", 0600);
  set_modified_time(local_folder_ + "/.backup_20200101_000000.tar.gz.part-Ab12Cd", -std::chrono::hours(2));
  write_instance({GetParam().line});
  const std::vector<std::string> before = lab::names_in(local_folder_);
  const lab::ProcessResult result = run_instance();
  EXPECT_EQ(result.exit_code, 1) << result.err;
  EXPECT_THAT(result.err, AllOf(HasSubstr(GetParam().line), HasSubstr("Aucune archive supprimée")));
  std::vector<std::string> expected = before;
  // The folder must hold what it held before plus the new archive. Sorting puts that name where
  // the listing has it.
  expected.push_back(lab::copied_archive_name(result));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lab::names_in(local_folder_), expected);
}

// Each value is one that a lenient conversion would take: 2^64 + 1 wraps to 1 in 64 bits and would
// keep a single archive, "+1" is accepted by strtoull, and "twelve" gives 0 there.
INSTANTIATE_TEST_SUITE_P(Values, RefusedRetention,
                         ::testing::Values(RefusedRetentionCase{"wraps_at_2_to_the_64", "KEEP=18446744073709551617"},
                                           RefusedRetentionCase{"zero", "KEEP_DAILY=0"},
                                           RefusedRetentionCase{"sign", "KEEP=+1"},
                                           RefusedRetentionCase{"word", "KEEP_MONTHLY=twelve"}),
                         [](const auto& instance) { return std::string(instance.param.label); });

// Files with matching names that belong to another account, and links, must be left out of both
// the counting and the removal. The run itself must still succeed and keep its own archive.
TEST_F(InstanceRunner, OtherAccountsFilesAndLinksNeitherCountNorGo) {
  // A folder other accounts may write, as /tmp is.
  fs::permissions(local_folder_, fs::perms::all | fs::perms::sticky_bit);
  // The first name sorts as the newest and, if counted, would take the only place of KEEP=1 from
  // the run's archive. The second is the oldest and would be the first to go; the third looks like
  // an abandoned partial file.
  const std::vector<std::string> foreign{"backup_99991231_235959.tar.gz", "backup_19990101_000000.tar.gz",
                                         ".backup_19990101_000000.tar.gz.part-Zz99Zz"};
  for (const std::string& name : foreign) {
    lab::write_file(local_folder_ + "/" + name, "not ours", 0644);
    // Giving files to another owner needs root.
    ASSERT_EQ(lchown((local_folder_ + "/" + name).c_str(), 65534, 65534), 0);
    // Old enough that the partial file's age does not protect it; only its owner does.
    set_modified_time(local_folder_ + "/" + name, -std::chrono::hours(2));
  }
  // The link belongs to the test's own account, so ownership does not spare it: being a link must
  // be enough.
  fs::create_symlink("/etc/hostname", local_folder_ + "/backup_20000101_000000.tar.gz");
  write_instance({"KEEP=1"});
  const lab::ProcessResult result = run_instance();
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::vector<std::string> expected = foreign;
  expected.push_back("backup_20000101_000000.tar.gz");
  expected.push_back(lab::copied_archive_name(result));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lab::names_in(local_folder_), expected);
  // With no record at the start, every archive found counts as good, so this also shows that the
  // foreign files and the link were not taken for archives.
  EXPECT_EQ(record(), lab::copied_archive_name(result) + "\n");
}

TEST_F(InstanceRunner, AbandonedPartialFilesGoAfterAGoodRunRecentAndClaimedOnesStay) {
  const std::string abandoned = ".backup_20200101_000000.tar.gz.part-Ab12Cd";
  const std::string recent = ".backup_20200102_000000.tar.gz.part-Ef34Gh";
  // Untouched for two hours, but its run lives (it holds the name's claim):
  // a clock that jumped forward.
  const std::string claimed = ".backup_20200103_000000.tar.gz.part-Ij56Kl";
  // Takes the claim that a live run of that archive name into this folder would hold. It lasts
  // until the descriptor is closed, so close() has to come after the runner has ended.
  const int claim = remote_backup::hold_machine_wide_name(
      remote_backup::local_folder_claim("backup_20200103_000000.tar.gz", local_folder_));
  ASSERT_GE(claim, 0);
  for (const std::string& name : {abandoned, recent, claimed})
    lab::write_file(local_folder_ + "/" + name, "partial", 0600);
  set_modified_time(local_folder_ + "/" + abandoned, -std::chrono::hours(2));
  // One minute old: its run may well be still writing, and no claim is needed to keep it.
  set_modified_time(local_folder_ + "/" + recent, -std::chrono::minutes(1));
  set_modified_time(local_folder_ + "/" + claimed, -std::chrono::hours(2));
  write_instance({});
  const lab::ProcessResult result = run_instance();
  close(claim);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("Fichier partiel abandonné supprimé : " + abandoned));
  // Names are listed in sorted order, and '.' comes before 'b', so the two partial files precede
  // the archive.
  EXPECT_THAT(lab::names_in(local_folder_), ElementsAre(recent, claimed, lab::copied_archive_name(result)));
}

// Three runs: one fails and one succeeds while the metrics folder is absent, and a third succeeds
// once it exists. The file written at last must know of the first two, so their results cannot
// come from an earlier metrics file.
TEST_F(InstanceRunner, MetricsFolderMissingIsAMessageAndLaterFilesKnowTheFailure) {
  write_instance({"METRICS_FOLDER=" + sides_ / "not-yet"}, failing_tar_server()->port());
  const lab::ProcessResult failed = run_instance();
  ASSERT_EQ(failed.exit_code, 1) << failed.err;
  EXPECT_THAT(failed.err, HasSubstr("Métriques non écrites : "));

  write_instance({"METRICS_FOLDER=" + sides_ / "not-yet"});
  const lab::ProcessResult unwritten = run_instance();
  // A good backup stays good: metrics that cannot be written are reported but do not change the
  // exit status.
  EXPECT_EQ(unwritten.exit_code, 0) << unwritten.err;
  EXPECT_THAT(unwritten.err, HasSubstr("Métriques non écrites : "));

  fs::create_directory(sides_ / "not-yet");
  const lab::ProcessResult good = run_instance();
  ASSERT_EQ(good.exit_code, 0) << good.err;
  const std::string text = lab::read_file(sides_ / "not-yet/remote-backup-nas.prom");
  // The time of the first run's failure, which no metrics file has ever held.
  EXPECT_NE(lab::instance_metric(text, "nas", "remote_backup_last_failure_timestamp_seconds"), "0.000");
  EXPECT_EQ(lab::instance_metric(text, "nas", "remote_backup_last_run_success"), "1");
  // The previous good archive is the second run's, made while the folder was still absent.
  EXPECT_NE(lab::instance_metric(text, "nas", "remote_backup_previous_good_archive_size_bytes"), "0");
}

struct SilentPingCase {
  const char* label;
  const char* answer;
};

class UnansweredPings : public InstanceRunner, public ::testing::WithParamInterface<SilentPingCase> {};

// A ping server that is silent or answers with an error costs three tries for the start and three
// for the end, and one message for each. The backup's exit status stays 0.
TEST_P(UnansweredPings, AreTriedThreeTimesReportedAndChangeNothing) {
  const lab::PingServer pings(GetParam().answer);
  write_instance({"PING_URL=" + pings.check_url()});
  // A short limit and no pause keep the six tries brief, even against the server that never
  // answers.
  const lab::ProcessResult result = run_instance({{"LAB_PING_LIMIT_MS", "500"}, {"LAB_PING_PAUSE_MS", "0"}});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(result.err,
              AllOf(HasSubstr("Notification de début non envoyée à http://127.0.0.1:"),
                    HasSubstr("Notification de fin non envoyée à http://127.0.0.1:"), Not(HasSubstr("5ec2e7"))));
  // Three tries of the start ping come first, then three of the end ping; the two kinds are not
  // mixed.
  const std::vector<lab::PingRequest> requests = pings.wait_for_requests(6);
  ASSERT_EQ(requests.size(), 6u);
  for (int index : {0, 1, 2}) EXPECT_THAT(requests[index].path, HasSubstr("/start"));
  for (int index : {3, 4, 5}) EXPECT_THAT(requests[index].path, HasSubstr("/0"));
}

INSTANTIATE_TEST_SUITE_P(Servers, UnansweredPings,
                         ::testing::Values(SilentPingCase{"never_answers", "none"},
                                           SilentPingCase{"answers_500", "500"}),
                         [](const auto& instance) { return std::string(instance.param.label); });

// The server's tar hangs, so the run is certain to be under way when the signal comes. The runner
// passes it on, waits for the tool to close its connection, then still writes the metrics and
// sends the final ping.
TEST_F(InstanceRunner, AStopSignalReachesTheToolOnceAndTheRunFails) {
  const lab::PingServer pings;
  const std::string marker = sides_ / "hanging";
  const auto server = scripted_server(lab::hanging_at(lab::k_tar_command, "", marker));
  write_instance({"METRICS_FOLDER=" + metrics_, "PING_URL=" + pings.check_url()}, server->port());
  lab::ChildProcess runner({LAB_RUN_INSTANCE, k_instance}, runner_options());
  // The marker appears once the command is running on the server. A signal sent sooner could reach
  // the runner before it had started the tool.
  ASSERT_TRUE(lab::wait_for_file(marker));
  runner.send_signal(SIGTERM);
  const lab::ProcessResult result = runner.wait(std::chrono::seconds(30));
  // The shell's convention for a signal: 128 + 15 = 143, the number the final ping carries too.
  EXPECT_EQ(result.exit_code, 128 + SIGTERM) << result.err;
  // The tool cleaned up within its grace period: one signal, not two.
  EXPECT_THAT(result.err, AllOf(HasSubstr("INFO - Connexion SSH fermée."), HasSubstr("signal 15")));
  EXPECT_EQ(lab::instance_metric(metrics(), "nas", "remote_backup_last_run_success"), "0");
  const std::vector<lab::PingRequest> requests = pings.wait_for_requests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, std::string(lab::PingServer::k_check_path) + "/143");
  EXPECT_EQ(record(), "(none)");
}

TEST_F(InstanceRunner, TheToolGetsEachValueAsOneWordAndNeverThePingAddress) {
  // A stand-in for the tool that shows what it was given.
  const std::string shown = sides_ / "shown";
  // Writes one argument per line, so a value split at its blank would show as two lines. Status 3
  // is neither success nor the usual failure, which lets the test see that the runner hands it on.
  lab::write_file(
      tools_ + "/tool",
      "#!/bin/sh\nprintf '%s\\n' \"$@\" >'" + shown + ".arguments'\nenv >'" + shown + ".environment'\nexit 3\n", 0755);
  // Blanks after a quoted part are dropped, as systemd drops them.
  write_instance({"REMOTE_FOLDER=\"/srv/my data\" --remote-folder=x", "PRIVATE_KEY=-k", "LANG=fr_FR.UTF-8",
                  "PING_URL=http://127.0.0.1:9/ping/5ec2e7"});
  // The ping address is there only to be looked for in what the tool receives, so its failing
  // tries are kept short.
  const lab::ProcessResult result =
      run_instance({{"LAB_TOOL", tools_ + "/tool"}, {"LAB_PING_LIMIT_MS", "200"}, {"LAB_PING_PAUSE_MS", "0"}});
  EXPECT_EQ(result.exit_code, 3) << result.err;
  EXPECT_EQ(lab::read_file(shown + ".arguments"),
            "--hostname=127.0.0.1\n--port=" + server_->port_text() +
                "\n--username=root\n--private-key=-k\n--remote-folder=/srv/my data--remote-folder=x\n"
                "--local-folder=" +
                local_folder_ + "\n");
  const std::string environment = lab::read_file(shown + ".environment");
  // LANG shows that the file's other settings do reach the tool's environment, so the absence of
  // the ping address is not merely that of an empty environment.
  EXPECT_THAT(environment,
              AllOf(HasSubstr("\nLANG=fr_FR.UTF-8\n"), Not(HasSubstr("PING_URL")), Not(HasSubstr("5ec2e7"))));
}

TEST_F(InstanceRunner, ThePlanSaysWhatWouldGoAndChangesNothing) {
  for (const char* name :
       {"backup_20200101_000000.tar.gz", "backup_20200102_000000.tar.gz", "backup_20200103_000000.tar.gz"}) {
    plant_archive(name);
  }
  // The archive of 20200102 is left out, which marks it as a failed run's. Of the two good ones
  // KEEP=1 keeps 20200103, and 20200101 is to go for its age alone.
  write_record("backup_20200101_000000.tar.gz\nbackup_20200103_000000.tar.gz\n");
  write_instance({"KEEP=1"});
  const lab::ProcessResult result = lab::run_process({LAB_RUN_INSTANCE, "--plan", k_instance}, runner_options());
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_THAT(result.out, AllOf(ContainsRegex("garder +backup_20200103_000000\\.tar\\.gz .*KEEP=1"),
                                ContainsRegex("supprimer backup_20200102_000000\\.tar\\.gz .*échec"),
                                ContainsRegex("supprimer backup_20200101_000000\\.tar\\.gz ")));
  // A plan only prints: all three files and the record are as they were planted.
  EXPECT_EQ(lab::names_in(local_folder_).size(), 3u);
  EXPECT_EQ(record(), "backup_20200101_000000.tar.gz\nbackup_20200103_000000.tar.gz\n");
}

TEST_F(InstanceRunner, AJournalGoneStopsNothing) {
  write_instance({});
  lab::ProcessOptions options = runner_options();
  // Nobody reads the runner's messages any more. A write to a pipe without a reader raises
  // SIGPIPE, which by default ends the process, and the run has to finish all the same.
  options.error_output = lab::ProcessOptions::ErrorOutput::reader_gone;
  const lab::ProcessResult result = lab::run_process({LAB_RUN_INSTANCE, k_instance}, options);
  EXPECT_EQ(result.exit_code, 0);
  // With the error output lost, the archive's name cannot be taken from the messages, so only the
  // form of the single recorded name is checked.
  EXPECT_THAT(record(), MatchesRegex("backup_[0-9]{8}_[0-9]{6}\\.tar\\.gz\n"));
}

TEST_F(InstanceRunner, ANameThatLeavesItsFolderIsRefused) {
  write_instance({});
  // "../etc/nas" leads back to the file just written, so it is refused for its form and not
  // because nothing is found there. The others are a parent folder, an empty name, a slash after
  // --plan, an unknown option and one argument too many.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"../etc/nas"}, {".."}, {""}, {"--plan", "a/b"}, {"-x"}, {"nas", "extra"}}) {
    std::vector<std::string> command{LAB_RUN_INSTANCE};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const lab::ProcessResult result = lab::run_process(command, runner_options());
    // Status 2 means wrong usage, as distinct from the 1 of a failed run.
    EXPECT_EQ(result.exit_code, 2) << arguments.front();
    EXPECT_THAT(result.err, HasSubstr("Utilisation : run-instance INSTANCE"));
  }
  EXPECT_EQ(record(), "(none)");
}

// No write_instance() here: the name is well formed but has no file, which is a failed run with
// status 1 and a message naming the file.
TEST_F(InstanceRunner, AMissingInstanceFileFailsTheRun) {
  const lab::ProcessResult result = run_instance();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_THAT(result.err, HasSubstr("nas.conf"));
}

}  // namespace
