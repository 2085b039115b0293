// The restore commands of README.md's "Restoring" section, run as written
// with the test's own names: a folder holding odd names, empty folders,
// symbolic and hard links, modes and several owners is backed up, listed,
// extracted locally, put back into a fresh folder on the server as root,
// and one of its files put back in place; every tree is compared with the
// one backed up. The manual page must hold the same commands.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lab/backup_fixture.h"
#include "lab/test_identities.h"

namespace {

namespace fs = std::filesystem;

// One entry of the tree to back up: a folder ('d'), a file ('f', with its
// content), a symbolic link ('l', to `text`) or a hard link ('h', to the
// file `text`), with its mode and owner.
struct TreeEntry {
  std::string path;
  char type;
  mode_t mode;
  uid_t owner;
  gid_t group;
  std::string text;
};

constexpr uid_t k_nobody = 65534;
constexpr uid_t k_unnamed = 4321;  // no account of the machine has it
// An account the server knows by name at backup time, and under the same
// name at other ids at restore time (a server installed anew).
constexpr const char* k_renamed_account = "rb-restore-owner";
constexpr uid_t k_id_at_backup = 2468;
constexpr uid_t k_id_at_restore = 1357;

const std::vector<TreeEntry> k_tree_to_restore = {
    {"", 'd', 0751, k_unnamed, k_unnamed, ""},
    {"docs", 'd', 02750, k_unnamed, 0, ""},
    {"docs/report.txt", 'f', 0640, k_unnamed, k_unnamed, "quarterly figures\n"},
    {"docs/by-name", 'f', 0644, k_id_at_backup, k_id_at_backup, "an owner with a name\n"},
    {"docs/deep", 'd', 0700, k_nobody, k_nobody, ""},
    {"docs/deep/empty", 'd', 01777, 0, 0, ""},
    {"empty", 'd', 0755, 0, k_nobody, ""},
    {"with space", 'f', 0644, 0, 0, "spaces\n"},
    {"quote'\"and\\backslash", 'f', 0600, k_nobody, k_nobody, "quotes\n"},
    {"line\nfeed", 'f', 0644, 1234, 5678, "line feed\n"},
    {"-dash", 'f', 0755, 0, 0, "#!/bin/sh\n"},
    {"*star?[x]", 'f', 0444, k_unnamed, k_unnamed, ""},
    {"\xff\xfe not UTF-8", 'f', 0620, 0, k_unnamed, "bytes\n"},
    {"été", 'f', 0604, k_nobody, 0, "accents\n"},
    {".hidden", 'f', 0400, 0, 0, "hidden\n"},
    {"setuid", 'f', 04755, 0, 0, "setuid\n"},
    {"relative-link", 'l', 0, k_unnamed, k_unnamed, "with space"},
    {"absolute-link", 'l', 0, 0, 0, "/etc/hostname"},
    {"dangling-link", 'l', 0, k_nobody, k_nobody, "nowhere"},
    {"docs/folder-link", 'l', 0, 0, 0, "../empty"},
    {"hard-first", 'f', 0640, 1234, 5678, "shared content\n"},
    {"docs/hard-second", 'h', 0, 0, 0, "hard-first"},
};

void make_tree(const std::string& root, const std::vector<TreeEntry>& entries) {
  for (const TreeEntry& entry : entries) {
    const std::string path = entry.path.empty() ? root : root + "/" + entry.path;
    if (entry.type == 'd') fs::create_directory(path);
    if (entry.type == 'f') lab::write_file(path, entry.text);
    if (entry.type == 'l') fs::create_symlink(entry.text, path);
    if (entry.type == 'h') fs::create_hard_link(root + "/" + entry.text, path);
    if (entry.type == 'h') continue;
    // The owner first: chown clears the set-user-ID and set-group-ID bits.
    ASSERT_EQ(::lchown(path.c_str(), entry.owner, entry.group), 0) << path;
    if (entry.type != 'l') {
      ASSERT_EQ(::chmod(path.c_str(), entry.mode), 0) << path;
    }
  }
}

// The account `name` at `id`, for as long as this lives: copies of
// /etc/passwd and /etc/group with its lines, bound over them in this test
// program's own mount namespace (lab/own_world.sh), where the lab's servers
// run too.
class AccountNamed {
 public:
  AccountNamed(const std::string& folder, const std::string& name, unsigned id) {
    const std::string text = std::to_string(id);
    for (const auto& [file, line] :
         {std::pair{"passwd", name + ":x:" + text + ":" + text + "::/nonexistent:/bin/false"},
          std::pair{"group", name + ":x:" + text + ":"}}) {
      const std::string copy = folder + "/" + file + "." + text;
      lab::write_file(copy, lab::read_file(std::string("/etc/") + file) + line + "\n");
      lab::run_checked({"mount", "--bind", copy, std::string("/etc/") + file});
      bound_.push_back(std::string("/etc/") + file);
    }
  }
  ~AccountNamed() {
    for (const std::string& path : bound_) lab::run_process({"umount", path});
  }
  AccountNamed(const AccountNamed&) = delete;
  AccountNamed& operator=(const AccountNamed&) = delete;

 private:
  std::vector<std::string> bound_;
};

char type_letter(mode_t mode) {
  if (S_ISDIR(mode)) return 'd';
  if (S_ISLNK(mode)) return 'l';
  return S_ISREG(mode) ? 'f' : '?';
}

// Every entry under `root` (itself as "."), by relative name: type, mode,
// owner, then the content, the link's target, or the names that share the
// file (hard links).
std::map<std::string, std::string> describe_tree(const std::string& root) {
  std::map<std::string, std::string> described;
  std::map<ino_t, std::set<std::string>> names_of_inode;
  std::vector<std::string> names{"."};
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names.push_back(entry.path().lexically_relative(root).string());
  for (const std::string& name : names) {
    struct stat status {};
    if (::lstat((root + "/" + name).c_str(), &status) != 0) {
      described[name] = "cannot be read";
      continue;
    }
    std::ostringstream text;
    text << type_letter(status.st_mode) << ' ' << std::oct << (status.st_mode & 07777) << std::dec << ' '
         << status.st_uid << ':' << status.st_gid;
    if (S_ISLNK(status.st_mode)) text << " -> " << fs::read_symlink(root + "/" + name).string();
    if (S_ISREG(status.st_mode)) text << " \"" << lab::read_file(root + "/" + name) << '"';
    if (S_ISREG(status.st_mode) && status.st_nlink > 1) names_of_inode[status.st_ino].insert(name);
    described[name] = text.str();
  }
  for (const auto& [inode, sharing] : names_of_inode)
    for (const std::string& name : sharing)
      for (const std::string& other : sharing) described[name] += " linked with " + other;
  return described;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

const std::string k_documents = REMOTE_BACKUP_SOURCE_DIR;

// The indented block that follows README.md's marker, unindented.
std::vector<std::string> readme_restore_commands() {
  std::vector<std::string> commands;
  bool after_marker = false;
  for (const std::string& line : lines_of(k_documents + "/README.md")) {
    if (line.starts_with("<!-- restore commands:")) {
      after_marker = true;
    } else if (after_marker && line.starts_with("    ")) {
      commands.push_back(line.substr(4));
    } else if (after_marker) {
      break;
    }
  }
  return commands;
}

// The example after the manual page's marker, groff's escapes undone.
std::vector<std::string> manual_restore_commands() {
  std::vector<std::string> commands;
  enum { before, marked, example } where = before;
  for (const std::string& line : lines_of(k_documents + "/doc/remote-backup.1")) {
    if (line.starts_with(".\\\" Commandes de restauration")) where = marked;
    if (where == marked && line == ".EX") where = example;
    if (where != example || line == ".EX") continue;
    if (line == ".EE") break;
    std::string command;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char next = i + 1 < line.size() ? line[i + 1] : '\0';
      if (line[i] == '\\' && (next == '-' || next == 'e' || next == '&')) {
        if (next != '&') command += next == 'e' ? '\\' : '-';
        ++i;
      } else {
        command += line[i];
      }
    }
    commands.push_back(command);
  }
  return commands;
}

using RestoreTest = lab::BackupFixture;

TEST_F(RestoreTest, DocumentedCommandsGiveTheFolderBackWithOwnersModesAndLinks) {
  const std::string tree = sides_ / "data";
  auto account = std::make_unique<AccountNamed>(sides_.path(), k_renamed_account, k_id_at_backup);
  ASSERT_NO_FATAL_FAILURE(make_tree(tree, k_tree_to_restore));
  const std::map<std::string, std::string> backed_up = describe_tree(tree);
  const lab::ProcessResult backup = run({.remote_folder = tree});
  ASSERT_EQ(backup.exit_code, 0) << backup.err;
  const std::string archive = lab::archive_name_of(backup);
  account.reset();
  account = std::make_unique<AccountNamed>(sides_.path(), k_renamed_account, k_id_at_restore);
  // The file that the last command puts back in place.
  fs::remove(tree + "/docs/report.txt");

  // The documented commands with this test's names, each name checked to
  // be there, so that a documented name the test does not know fails.
  const std::string restored_on_server = sides_ / "data.restored";
  std::string script;
  for (const std::string& command : readme_restore_commands()) script += command + "\n";
  const std::vector<std::pair<std::string, std::string>> names = {
      {"/var/lib/remote-backup/archives/nas", local_folder_},
      {"backup_20261215_020000.tar.gz", archive},
      {"nas.example.org", "127.0.0.1"},
      {"/srv/data.restored", restored_on_server},
      {"/srv/data", tree},
  };
  for (const auto& [documented, actual] : names) {
    EXPECT_THAT(script, ::testing::HasSubstr(documented));
    for (std::size_t at; (at = script.find(documented)) != std::string::npos;)
      script.replace(at, documented.size(), actual);
  }

  // `ssh` as the operator's would be set up: the lab server's port, key and
  // host key.
  const std::string tools = sides_ / "tools";
  lab::make_directory(tools);
  lab::write_file(tools + "/ssh",
                  "#!/bin/sh\nexec /usr/bin/ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes"
                  " -o UserKnownHostsFile='" +
                      home_.known_hosts() + "' -i '" + lab::TestKeys::get().rsa_openssh + "' -p " +
                      server_->port_text() + " \"$@\"\n",
                  0755);
  lab::ProcessOptions options;
  options.environment["PATH"] = tools + ":" + std::string(::getenv("PATH"));
  const lab::ProcessResult restore = lab::run_process({"sh", "-e", "-c", script}, options);
  account.reset();
  ASSERT_EQ(restore.exit_code, 0) << script << restore.err;

  EXPECT_THAT(restore.out, ::testing::HasSubstr(" ./docs/report.txt\n"));
  EXPECT_THAT(restore.out, ::testing::HasSubstr(" ./relative-link -> with space\n"));
  // On the server, by number; the local extraction takes owners by name.
  EXPECT_EQ(describe_tree(restored_on_server), backed_up);
  EXPECT_EQ(describe_tree(tree), backed_up);
  std::map<std::string, std::string> by_name = backed_up;
  const std::string at_backup = std::to_string(k_id_at_backup);
  const std::string at_restore = std::to_string(k_id_at_restore);
  by_name["docs/by-name"].replace(by_name["docs/by-name"].find(at_backup + ":" + at_backup), 2 * at_backup.size() + 1,
                                  at_restore + ":" + at_restore);
  EXPECT_EQ(describe_tree(local_folder_ + "/restored"), by_name);
}

TEST(RestoreDocumentation, ManualPageHoldsTheReadmeCommands) {
  EXPECT_THAT(readme_restore_commands(), ::testing::SizeIs(5));
  EXPECT_EQ(manual_restore_commands(), readme_restore_commands());
}

}  // namespace
