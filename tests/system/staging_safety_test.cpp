// The staging file on a shared server: a path another account planted, or
// one another client's run (or a run of this machine that named the
// server otherwise) took in the same second, is never followed, read,
// rewritten or removed, and the run says so.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <thread>

#include "lab/backup_fixture.h"
#include "lab/test_identities.h"

namespace {

using lab::archive_name_of;
using lab::names_in;
using ::testing::ElementsAre;
using ::testing::MatchesRegex;

// The archive name a run started `seconds_ahead` seconds from now takes.
std::string archive_name_in(int seconds_ahead) {
  const std::time_t when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + seconds_ahead;
  std::tm local{};
  ::localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return std::string("backup_") + stamp + ".tar.gz";
}

// A run that found its staging path taken says so in each stage and
// touches nothing.
void expect_path_taken(const lab::ProcessResult& result, const std::string& host = "127.0.0.1") {
  const std::string path = "/tmp/" + archive_name_of(result);
  const std::string not_ours = "the file " + path + " on the server was not made by this run; it is left alone";
  EXPECT_THAT(lab::log_records(result.err),
              ElementsAre(MatchesRegex(lab::k_archive_name_record),
                          "INFO - Connexion SSH établie avec " + host + " via clé SSH.",
                          "ERROR - Erreur lors de la création de l'archive : " + path +
                              " already exists on the server and was not made by this run; it is left alone",
                          "ERROR - Erreur lors de la copie de l'archive : " + not_ours,
                          "ERROR - Erreur lors de la suppression de l'archive : " + not_ours, lab::k_closing_record));
  EXPECT_EQ(result.exit_code, 1);
}

class StagingSafetyTest : public lab::BackupFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(lab::running_as_root()) << "the planting account needs root"; }
  ~StagingSafetyTest() override {
    for (const std::string& path : planted_) std::filesystem::remove(path);
  }

  // Plants, as another account of the server would, at each staging path a
  // run started now may take (the next three seconds): what `plant_one`
  // makes, owned by that account. Made by this process, so the run starts
  // at once and the window other runs on this machine could step into stays
  // short.
  void plant(void (*plant_one)(const std::string& path, const std::string& target), const std::string& target) {
    const passwd* planter = ::getpwnam(lab::TestAccount::get().name.c_str());
    ASSERT_NE(planter, nullptr);
    for (int second = 0; second < 3; ++second) {
      const std::string path = "/tmp/" + archive_name_in(second);
      planted_.push_back(path);
      planted_.push_back(path + ".kept");
      plant_one(path, target);
      ASSERT_EQ(::lchown(path.c_str(), planter->pw_uid, planter->pw_gid), 0);
    }
  }

  std::vector<std::string> planted_;
};

struct PlantCase {
  const char* name;
  void (*plant_one)(const std::string& path, const std::string& target);
};

class PlantedStagingPath : public StagingSafetyTest, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(PlantedStagingPath, IsNeitherFollowedNorReadNorRemoved) {
  const std::string target = sides_ / "precious";  // a file the backup account may write
  lab::write_file(target, "precious\n", 0666);
  // Every name the run may take in the next seconds.
  plant(GetParam().plant_one, target);

  const lab::ProcessResult result = run();

  expect_path_taken(result);
  const std::string staging_path = "/tmp/" + archive_name_of(result);
  EXPECT_THAT(planted_, ::testing::Contains(staging_path));
  EXPECT_EQ(lab::read_file(target), "precious\n");
  // The planter's own copy still holds what they wrote, nothing of the archive.
  if (!std::filesystem::is_symlink(staging_path)) {
    EXPECT_EQ(lab::read_file(staging_path + ".kept"), "planted\n");
  }
  EXPECT_TRUE(names_in(local_folder_).empty());
}

INSTANTIATE_TEST_SUITE_P(Plants, PlantedStagingPath,
                         ::testing::Values(PlantCase{"symlink_to_a_file_the_account_writes",
                                                     [](const std::string& path, const std::string& target) {
                                                       std::filesystem::create_symlink(target, path);
                                                     }},
                                           PlantCase{"world_writable_file_with_a_kept_hard_link",
                                                     [](const std::string& path, const std::string&) {
                                                       lab::write_file(path, "planted\n", 0666);
                                                       ::chmod(path.c_str(), 0666);
                                                       std::filesystem::create_hard_link(path, path + ".kept");
                                                     }}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// The tool's command line (the tool's own path first, or only its
// arguments) run by the build whose clock stands still.
std::vector<std::string> fixed_clock_command(std::vector<std::string> command) {
  if (!command.empty() && command.front() == REMOTE_BACKUP_BINARY) command.erase(command.begin());
  command.insert(command.begin(), FIXED_CLOCK_BACKUP);
  return command;
}

// A second client of the same account on another machine: its own network
// namespace, so it cannot see this machine's name claims, reaching an SSH
// server of its own over the same file system.
class OtherMachineRun {
 public:
  OtherMachineRun(const std::string& remote_folder, const std::string& local_folder) {
    lab::run_checked({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", directory_ / "host_key"});
    lab::write_file(directory_ / "authorized_keys", lab::public_key_of(lab::TestKeys::get().rsa_openssh) + "\n");
    lab::write_file(directory_ / "sshd_config",
                    "Port " + std::to_string(k_port) + "\nListenAddress 127.0.0.1\nHostKey " + directory_ / "host_key" +
                        "\nPidFile " + directory_ / "sshd.pid" + "\nAuthorizedKeysFile " +
                        directory_ / "authorized_keys" + "\nStrictModes no\nPermitRootLogin yes\nUsePAM no\n");
    std::string host_key = lab::read_file(directory_ / "host_key.pub");
    home_.trust(host_key.substr(0, host_key.rfind(' ')), k_port);
    // Brings up loopback, starts the server, says it is ready, waits for
    // the go, runs the tool and stops the server.
    const std::string script =
        "ip link set lo up || exit 90\n"
        "/usr/sbin/sshd -D -f \"$1/sshd_config\" -E \"$1/sshd.log\" & server=$!\n"
        "i=0; until ss -Hltn 'sport = :" +
        std::to_string(k_port) +
        "' | grep -q .; do i=$((i+1)); [ $i -lt 200 ] || exit 91; sleep 0.05; done\n"
        "touch \"$1/ready\"\n"
        "i=0; until [ -e \"$1/go\" ]; do i=$((i+1)); [ $i -lt 2000 ] || exit 92; sleep 0.01; done\n"
        "shift; \"$@\"; status=$?; kill $server; wait $server; exit $status\n";
    std::vector<std::string> command{"unshare", "-n", "sh", "-c", script, "sh", directory_.path()};
    for (const std::string& arg : fixed_clock_command(
             {"--hostname", "127.0.0.1", "--port", std::to_string(k_port), "--username", "root", "--private-key",
              lab::TestKeys::get().rsa_openssh, "--remote-folder", remote_folder, "--local-folder", local_folder}))
      command.push_back(arg);
    process_ = std::make_unique<lab::ChildProcess>(command, home_.process_options());
  }

  bool wait_until_ready() const {
    for (int i = 0; i < 500 && !lab::file_exists(directory_ / "ready"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return lab::file_exists(directory_ / "ready");
  }
  void go() const { lab::write_file(directory_ / "go", ""); }
  lab::ProcessResult wait() { return process_->wait(std::chrono::seconds(60)); }

 private:
  static constexpr int k_port = 2222;  // its namespace has no other listener
  lab::TemporaryDirectory directory_;
  lab::ToolHome home_;
  std::unique_ptr<lab::ChildProcess> process_;
};

TEST_F(StagingSafetyTest, TwoClientsInTheSameSecondNeverMixTheirFolders) {
  const std::string other_remote = sides_ / "other-remote";
  const std::string other_local = sides_ / "other-local";
  lab::make_directory(other_remote);
  lab::make_directory(other_local);
  lab::write_file(other_remote + "/other", "another folder\n");
  OtherMachineRun other(other_remote, other_local);
  ASSERT_TRUE(other.wait_until_ready());

  // Both take the name of the same stopped second, and start together.
  other.go();
  std::vector<std::string> here_command = backup_command();
  here_command.front() = FIXED_CLOCK_BACKUP;
  lab::ChildProcess here(here_command, home_.process_options());
  const lab::ProcessResult here_result = here.wait();
  const lab::ProcessResult other_result = other.wait();

  const std::string name = archive_name_of(here_result);
  ASSERT_EQ(archive_name_of(other_result), name) << here_result.err << other_result.err;
  planted_.push_back("/tmp/" + name);
  EXPECT_FALSE(lab::file_exists("/tmp/" + name));
  EXPECT_TRUE(here_result.exit_code == 0 || other_result.exit_code == 0) << here_result.err << other_result.err;
  const std::pair<const lab::ProcessResult*, std::string> runs[] = {
      {&here_result, local_folder_ + "/" + name + "=" + k_expected_listing},
      {&other_result, other_local + "/" + name + "=./\n./other\nother=another folder\n"}};
  for (const auto& [result, expected] : runs) {
    const std::string local_path = expected.substr(0, expected.find('='));
    if (result->exit_code == 0) {
      EXPECT_EQ(listing_of(local_path), expected.substr(expected.find('=') + 1));
    } else {
      expect_path_taken(*result);
      EXPECT_FALSE(lab::file_exists(local_path));
    }
  }
}

// Two names for one server (its address and a host name) are two servers
// to this machine's name claims: runs for both in one second take one
// name, and the server's exclusive claim of the staging path refuses the
// second, whose records say the path was not made by it.
TEST_F(StagingSafetyTest, TwoNamesForOneServerInOneSecondMeetAtTheServersClaim) {
  // The first to claim the path keeps it until the other run has ended.
  const std::string tools = sides_ / "tools";
  const std::string other_ended = sides_ / "other-ended";
  lab::write_tool(tools, "tar",
                  "/bin/tar \"$@\" || exit\n"
                  "i=0; until [ -e '" +
                      other_ended + "' ]; do i=$((i+1)); [ $i -lt 3000 ] || exit 97; sleep 0.01; done");
  const lab::TestSshServer* server = scripted_server(lab::forced_command_script({lab::with_tools(tools)}));
  lab::write_file(home_.known_hosts(), lab::read_file(home_.known_hosts()) + "[localhost]:" + server->port_text() +
                                           " " + server->host_public_key() + "\n");
  const std::string other_local = sides_ / "other-local";
  lab::make_directory(other_local);

  const std::vector<lab::RunOptions> runs{
      {.port = server->port()}, {.local_folder = other_local, .hostname = "localhost", .port = server->port()}};
  std::vector<std::unique_ptr<lab::ChildProcess>> processes;
  for (const lab::RunOptions& options : runs)
    processes.push_back(
        std::make_unique<lab::ChildProcess>(fixed_clock_command(backup_command(options)), home_.process_options()));
  std::size_t refused = runs.size();
  for (int turn = 0; turn < 600 && refused == runs.size(); ++turn)
    for (std::size_t run = 0; run < runs.size() && refused == runs.size(); ++run)
      if (processes[run]->wait_for_error_output("already exists on the server", std::chrono::milliseconds(25)))
        refused = run;
  lab::write_file(other_ended, "");
  const lab::ProcessResult results[] = {processes[0]->wait(), processes[1]->wait()};
  ASSERT_LT(refused, runs.size()) << results[0].err << results[1].err;

  const std::string name = archive_name_of(results[0]);
  EXPECT_EQ(archive_name_of(results[1]), name);
  planted_.push_back("/tmp/" + name);
  expect_path_taken(results[refused], runs[refused].hostname);
  const std::size_t kept = 1 - refused;
  EXPECT_EQ(results[kept].exit_code, 0) << results[kept].err;
  EXPECT_EQ(listing_of(runs[kept].local_folder.value_or(local_folder_) + "/" + name), k_expected_listing);
  EXPECT_FALSE(lab::file_exists("/tmp/" + name));
}

}  // namespace
