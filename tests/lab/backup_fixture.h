#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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
  std::vector<std::string> backup_command() const { return backup_command(remote_folder_, local_folder_, server_->port()); }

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

// Shell lines for forced-command scripts: the archive's name as the tool
// asked scp for it, and running the command as asked.
inline constexpr const char* k_requested_name = "name=$(basename \"${SSH_ORIGINAL_COMMAND##* }\" | tr -d \"'\")\n";
inline constexpr const char* k_run_as_asked = "eval \"$SSH_ORIGINAL_COMMAND\"";

}  // namespace lab
