#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lab/ssh_test_server.h"
#include "lab/tool.h"

namespace lab {

using Arguments = std::vector<std::string>;

// How BackupFixture::run launches the tool; every field left alone takes the
// fixture's value, so a test spells out only what it is about.
struct RunOptions {
  std::optional<std::string> remote_folder;  // the fixture's remote folder
  std::optional<std::string> local_folder;   // the fixture's empty local folder
  std::string hostname = "127.0.0.1";
  std::optional<int> port;  // the suite's server
  std::string username = "root";
  // The login arguments, as typed; by default the suite's authorized key.
  std::optional<Arguments> login;
  // On top of the test HOME's environment (HOME set, no agent).
  ProcessOptions process;
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
};

// A remote folder with nested, hidden and plain files, an empty local
// folder, a HOME that trusts the suite's server, and the one way to run
// the tool against them.
class BackupFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  BackupFixture();
  // Removes the archive names a case's runs left in the server's /tmp.
  ~BackupFixture() override;

  // What `listing_of` gives for the fixture's remote folder.
  static constexpr const char* k_expected_listing =
      "./\n./.hidden\n./docs/\n./docs/deep/\n./docs/deep/report.txt\n./readme\n"
      ".hidden=settings\ndocs/deep/report.txt=quarterly figures\nreadme=hello\n";

  std::vector<std::string> backup_command(const RunOptions& options = {}) const;
  ProcessOptions process_options(const RunOptions& options = {}) const;

  // Runs the tool to its end, or starts it for a test that acts meanwhile.
  ProcessResult run(const RunOptions& options = {}) const;
  std::unique_ptr<ChildProcess> start(const RunOptions& options = {}) const;

  // The program's scripted server: every command of the suite's key runs
  // `script` (see TestSshServer::authorize_with_forced_command) until the
  // next call; trusted by the HOME. Started once per test program, it
  // lives until the program ends.
  const TestSshServer* scripted_server(const std::string& script) const;

  // The archive's members, then the content of each file in it.
  static std::string listing_of(const std::string& archive);

  static TestSshServer* server_;
  ToolHome home_;
  TemporaryDirectory sides_;
  std::string remote_folder_ = sides_ / "remote";
  std::string local_folder_ = sides_ / "local";

 private:
  std::set<std::string> archive_names_before_;
};

// "backup_….tar.gz" from a run's first record.
std::string archive_name_of(const ProcessResult& result);
// The archive name of a run's copy record, or "".
std::string copied_archive_name(const ProcessResult& result);
// The value of `instance`'s metric `name` in a metrics file's text, or
// "missing".
std::string instance_metric(const std::string& metrics_text, const std::string& instance, const std::string& name);

// The success records of each stage.
std::string created_record(const std::string& archive_name);
std::string copied_record(const std::string& local_path);
std::string removed_record(const std::string& archive_name);
inline constexpr const char* k_connected_by_key = "INFO - Connexion SSH établie avec 127.0.0.1 via clé SSH.";
inline constexpr const char* k_connected_by_password = "INFO - Connexion SSH établie avec 127.0.0.1 via mot de passe.";
inline constexpr const char* k_connected_by_default_keys =
    "INFO - Connexion SSH établie avec 127.0.0.1 via clé SSH par défaut.";
inline constexpr const char* k_creation_error = "ERROR - Erreur lors de la création de l'archive : ";
inline constexpr const char* k_copy_error = "ERROR - Erreur lors de la copie de l'archive : ";
inline constexpr const char* k_removal_error = "ERROR - Erreur lors de la suppression de l'archive : ";
// What the download and the removal say of a staging file the creation
// command did not confirm as this run's.
std::string not_this_runs(const std::string& archive_name);

// The six records of a run that reached every stage: the archive name, the
// connection, one record per stage, the closing record. A stage left unset
// expects its success record.
struct ExpectedRun {
  std::string archive_name;
  std::string local_path;  // the copy's success record names it
  ::testing::Matcher<std::string> connection = k_connected_by_key;
  std::optional<::testing::Matcher<std::string>> creation;
  std::optional<::testing::Matcher<std::string>> copy;
  std::optional<::testing::Matcher<std::string>> removal;
};
::testing::Matcher<std::vector<std::string>> run_records(const ExpectedRun& expected);

// Asserts a run that connected with `connection_record` and closed with
// nothing going wrong.
void expect_connected(const ProcessResult& result, const std::string& connection_record);

// Asserts the three records of a run whose connection failed; returns the
// error's description.
std::string expect_general_error(const ProcessResult& result);

// A forced-command script: the first case whose shell pattern matches the
// command the tool asked for runs its commands; any other command runs as
// asked. The commands may use $name, the file name the tool asked scp for,
// and `archive_bytes COUNT`, which writes the first COUNT bytes of a valid
// archive of k_served_archive_size bytes: the tool checks what it
// downloads, so a file a scripted scp sends must be the start of one.
inline constexpr std::size_t k_served_archive_size = 1000000;
struct ScriptCase {
  std::string pattern;  // e.g. "'scp -f '*" or k_tar_command
  std::string commands;
};
std::string forced_command_script(const std::vector<ScriptCase>& cases);

// The staging command, run with `tools_dir` first in its PATH: where a test
// puts a tar or an rm of its own (see write_tool).
ScriptCase with_tools(const std::string& tools_dir);
// Writes the tool `name` into `tools_dir`, running `commands`. An "rm"
// stands in for the removal alone (`rm -- PATH`, $name its file name);
// the script's other uses of rm run the real one.
void write_tool(const std::string& tools_dir, const std::string& name, const std::string& commands);

// Commands that send `before_hanging`, write their process id to `marker`
// (see wait_for_pid_file), then hang until their SSH session ends, twenty
// seconds at most: then they end with status 98, so that a run whose test
// never cut or closed its connection says so.
std::string hanging_commands(const std::string& before_hanging, const std::string& marker);

// A script that, for the command matching `pattern`, sends `before_hanging`,
// writes its process id to `marker`, then hangs until its SSH session ends (the connection
// cut or closed), twenty seconds at most: nothing is left running after it.
std::string hanging_at(const std::string& pattern, const std::string& before_hanging, const std::string& marker);

// Shell commands for a scripted server that wait until the test makes the
// file `gate` (the test's word that what it waited for has happened), for
// thirty seconds at most, after which the command fails with 97.
std::string wait_for_gate(const std::string& gate);

inline constexpr const char* k_scp_command = "'scp -f '*";
// The staging command: the one that holds tar's words.
inline constexpr const char* k_tar_command = "*'tar -czf '*";

}  // namespace lab
