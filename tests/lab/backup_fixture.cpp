#include "lab/backup_fixture.h"

#include <algorithm>
#include <filesystem>

#include "lab/test_identities.h"

namespace lab {

namespace fs = std::filesystem;

TestSshServer* BackupFixture::server_ = nullptr;

void BackupFixture::SetUpTestSuite() {
  server_ = new TestSshServer();
  server_->authorize(public_key_of(TestKeys::get().rsa_openssh));
}

void BackupFixture::TearDownTestSuite() {
  delete server_;
  server_ = nullptr;
}

BackupFixture::BackupFixture() {
  home_.trust(*server_);
  make_directory(remote_folder_ + "/docs/deep");
  write_file(remote_folder_ + "/docs/deep/report.txt", "quarterly figures\n");
  write_file(remote_folder_ + "/.hidden", "settings\n");
  write_file(remote_folder_ + "/readme", "hello\n");
  make_directory(local_folder_);
}

std::vector<std::string> BackupFixture::backup_command(const std::string& remote_folder,
                                                       const std::string& local_folder, int port) const {
  return tool_command({"--hostname", "127.0.0.1", "--port", std::to_string(port), "--username", "root", "--private-key",
                       TestKeys::get().rsa_openssh, "--remote-folder", remote_folder, "--local-folder", local_folder});
}

ProcessResult BackupFixture::run(const std::string& remote_folder, const std::string& local_folder,
                                 ProcessOptions options) const {
  return run_process(backup_command(remote_folder, local_folder, server_->port()), options);
}

ProcessResult BackupFixture::run(const std::string& remote_folder, const std::string& local_folder) const {
  return run(remote_folder, local_folder, home_.process_options());
}

std::unique_ptr<TestSshServer> BackupFixture::scripted_server(const std::string& script) const {
  auto scripted = std::make_unique<TestSshServer>();
  scripted->authorize_with_forced_command(public_key_of(TestKeys::get().rsa_openssh), script);
  home_.trust(*scripted);
  return scripted;
}

std::string BackupFixture::listing_of(const std::string& archive) {
  const TemporaryDirectory extracted;
  run_checked({"tar", "-xzf", archive, "-C", extracted.path()});
  std::string listing = run_checked({"sh", "-c", "tar -tzf \"$0\" | sort", archive});
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(extracted.path()))
    if (entry.is_regular_file())
      files.push_back(entry.path().lexically_relative(extracted.path()).string() + "=" + read_file(entry.path()));
  std::sort(files.begin(), files.end());
  for (const auto& file : files) listing += file;
  return listing;
}

std::string forced_command_script(const std::vector<ScriptCase>& cases) {
  std::string script =
      "name=$(basename \"${SSH_ORIGINAL_COMMAND##* }\" | tr -d \"'\")\n"
      "case \"$SSH_ORIGINAL_COMMAND\" in\n";
  for (const auto& [pattern, commands] : cases) script += "  " + pattern + ")\n    " + commands + " ;;\n";
  return script + "  *) eval \"$SSH_ORIGINAL_COMMAND\" ;;\nesac\n";
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string archive_name_of(const ProcessResult& result) {
  const std::vector<std::string> records = log_records(result.err);
  if (records.empty()) return "";
  const std::string& first = records.front();
  return first.substr(first.rfind(' ') + 1);
}

std::string created_record(const std::string& archive_name) {
  return "INFO - Archive /tmp/" + archive_name + " créée avec succès sur la machine distante.";
}

std::string copied_record(const std::string& local_path) {
  return "INFO - Archive copiée avec succès vers " + local_path;
}

std::string removed_record(const std::string& archive_name) {
  return "INFO - Archive /tmp/" + archive_name + " supprimée avec succès sur la machine distante.";
}

}  // namespace lab
