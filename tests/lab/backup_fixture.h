#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lab/ssh_test_server.h"
#include "lab/tool.h"

namespace lab {

// A remote folder with nested, hidden and plain files, an empty local
// folder, a HOME that trusts the suite's server, and ways to run a backup.
class BackupFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  BackupFixture();

  // What `listing_of` gives for the fixture's remote folder.
  static constexpr const char* k_expected_listing =
      "./\n./.hidden\n./docs/\n./docs/deep/\n./docs/deep/report.txt\n./readme\n"
      ".hidden=settings\ndocs/deep/report.txt=quarterly figures\nreadme=hello\n";

  std::vector<std::string> backup_command(const std::string& remote_folder, const std::string& local_folder,
                                          int port) const;
  std::vector<std::string> backup_command() const {
    return backup_command(remote_folder_, local_folder_, server_->port());
  }

  ProcessResult run(const std::string& remote_folder, const std::string& local_folder, ProcessOptions options) const;
  ProcessResult run(const std::string& remote_folder, const std::string& local_folder) const;
  ProcessResult run() const { return run(remote_folder_, local_folder_); }

  // A server on which every command of the test key runs `script` (see
  // TestSshServer::authorize_with_forced_command), trusted by the HOME.
  std::unique_ptr<TestSshServer> scripted_server(const std::string& script) const;

  // The archive's members, then the content of each file in it.
  static std::string listing_of(const std::string& archive);

  static TestSshServer* server_;
  ToolHome home_;
  TemporaryDirectory sides_;
  std::string remote_folder_ = sides_ / "remote";
  std::string local_folder_ = sides_ / "local";
};

std::vector<std::string> names_in(const std::string& folder);

// "backup_….tar.gz" from a run's first record.
std::string archive_name_of(const ProcessResult& result);

// The success records of each stage.
std::string created_record(const std::string& archive_name);
std::string copied_record(const std::string& local_path);
std::string removed_record(const std::string& archive_name);
inline constexpr const char* k_connected_by_key = "INFO - Connexion SSH établie avec 127.0.0.1 via clé SSH.";

// A forced-command script: the first case whose shell pattern matches the
// command the tool asked for runs its commands; any other command runs as
// asked. The commands may use $name, the file name the tool asked scp for.
struct ScriptCase {
  std::string pattern;  // e.g. "'scp -f '*" or "'umask 077 && set -C && '*"
  std::string commands;
};
std::string forced_command_script(const std::vector<ScriptCase>& cases);

inline constexpr const char* k_scp_command = "'scp -f '*";
inline constexpr const char* k_tar_command = "'umask 077 && set -C && '*";
inline constexpr const char* k_rm_command = "'rm '*";

}  // namespace lab
