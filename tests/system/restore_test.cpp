// The restore commands of README.md's "Restoring" section, run as written
// with the test's own names: a folder holding odd names (quotes, `$`,
// spaces, a line feed, bytes that are not UTF-8), empty folders, symbolic
// and hard links, modes and several owners, under a name of the same kind,
// is backed up twice (the second time without one file), listed, extracted
// locally, put back into a fresh folder on the server, and some of its
// files put back in place from a partial archive; the archives that hold a
// file are found. The server is the lab's OpenSSH on its own port, reached
// as a plain account through sudo with README's rule, or as root without
// it. Every tree is compared with the one backed up. The manual page must
// hold the same commands and rule, and README's set-up commands of the
// units (which scripts/test-units runs in its container).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lab/backup_fixture.h"
#include "lab/documented_commands.h"
#include "lab/file_tree.h"
#include "lab/test_identities.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t k_nobody = 65534;
constexpr uid_t k_unnamed = 4321;  // no account of the machine has it
// An account the server knows by name at backup time, and under the same
// name at other ids at restore time (a server installed anew).
constexpr const char* k_renamed_account = "rb-restore-owner";
constexpr uid_t k_id_at_backup = 2468;
constexpr uid_t k_id_at_restore = 1357;

const std::vector<lab::TreeEntry> k_tree_to_restore = {
    {"", 'd', 0751, k_unnamed, k_unnamed, ""},
    {"docs", 'd', 02750, k_unnamed, 0, ""},
    {"docs/report.txt", 'f', 0640, k_unnamed, k_unnamed, "quarterly figures\n"},
    {"docs/by-name", 'f', 0644, k_id_at_backup, k_id_at_backup, "an owner with a name\n"},
    {"docs/deep", 'd', 0700, k_nobody, k_nobody, ""},
    {"docs/deep/empty", 'd', 01777, 0, 0, ""},
    {"empty", 'd', 0755, 0, k_nobody, ""},
    {"with space", 'f', 0644, 0, 0, "spaces\n"},
    {"quote'\"and\\backslash", 'f', 0600, k_nobody, k_nobody, "quotes\n"},
    {"docs/Ann's \"draft\" $2.txt", 'f', 0660, k_unnamed, k_nobody, "draft\n"},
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
    {"summary.txt", 'f', 0640, 1234, 5678, "shared content\n"},
    {"docs/summary.txt", 'h', 0, 0, 0, "summary.txt"},
};

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

const std::string k_documents = REMOTE_BACKUP_SOURCE_DIR;

// The indented blocks that follow README.md's markers starting with
// `marker`, one after the other.
std::vector<std::string> readme_blocks(const std::string& marker) {
  return lab::markdown_blocks_after(k_documents + "/README.md", marker);
}

// The examples that follow the manual page's comments starting with
// `marker`, one after the other.
std::vector<std::string> manual_blocks(const std::string& marker) {
  return lab::manual_examples_after(k_documents + "/doc/remote-backup.1", marker);
}

constexpr const char* k_readme_commands = "<!-- restore commands";
constexpr const char* k_readme_sudo_rule = "<!-- restore sudoers rule";
constexpr const char* k_manual_commands = ".\\\" Commandes de restauration";
constexpr const char* k_manual_sudo_rule = ".\\\" Règle sudo de restauration";
constexpr const char* k_readme_set_up = "<!-- set-up commands";
constexpr const char* k_manual_set_up = ".\\\" Commandes d'installation";

// `text` in single quotes, as sh reads it back.
std::string single_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// The server's plain account that restores through sudo.
const lab::TestAccount& restoring_account() {
  static const lab::TestAccount account = lab::TestAccount::with_login_shell("/bin/sh", "restore");
  return account;
}

// The points where something is mounted below `folder` in this mount
// namespace, each before what is mounted on it.
std::vector<std::string> mount_points_below(const std::string& folder) {
  std::vector<std::string> points;
  for (const std::string& line : lines_of("/proc/self/mountinfo")) {
    std::istringstream fields(line);
    std::string skipped, escaped;
    fields >> skipped >> skipped >> skipped >> skipped >> escaped;
    // The kernel writes a space, a tab, a line feed and a backslash as \ooo.
    std::string point;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
      if (escaped[i] == '\\' && i + 3 < escaped.size()) {
        point += static_cast<char>(std::stoi(escaped.substr(i + 1, 3), nullptr, 8));
        i += 3;
      } else {
        point += escaped[i];
      }
    }
    if (point.starts_with(folder + "/")) points.push_back(point);
  }
  return points;
}

// The account `name` at `id`, for as long as this lives, in this test
// program's own mount namespace (lab/own_world.sh), where the lab's servers
// run too: copies of /etc/passwd and /etc/group with its lines, the top
// layer of a read-only overlay on the folder /etc. Not mounts on the files:
// useradd in another namespace (another test program making its accounts)
// replaces /etc/passwd by a rename, and the kernel then detaches what is
// mounted on that name in every namespace; a mount on /etc stays. The
// overlay is made apart and moved onto /etc once what is mounted below the
// machine's /etc (a container's /etc/hosts) is mounted on it too.
class AccountNamed {
 public:
  AccountNamed(const std::string& folder, const std::string& name, unsigned id) {
    const std::string text = std::to_string(id);
    const std::string layer = folder + "/accounts." + text;
    lab::make_directory(layer);
    // The overlay's /etc takes the mode of its top layer.
    ::chmod(layer.c_str(), 0755);
    for (const auto& [file, line] :
         {std::pair{"passwd", name + ":x:" + text + ":" + text + "::/nonexistent:/bin/false"},
          std::pair{"group", name + ":x:" + text + ":"}}) {
      lab::write_file(layer + "/" + file, lab::read_file(std::string("/etc/") + file) + line + "\n", 0644);
    }
    const std::string merged = folder + "/etc." + text;
    lab::make_directory(merged);
    lab::run_checked({"mount", "-t", "overlay", "overlay", "-o", "ro,lowerdir=" + layer + ":/etc", merged});
    try {
      for (const std::string& point : mount_points_below("/etc"))
        lab::run_checked({"mount", "--bind", point, merged + point.substr(std::string("/etc").size())});
      lab::run_checked({"mount", "--move", merged, "/etc"});
    } catch (...) {
      lab::run_process({"umount", "--lazy", merged});
      throw;
    }
  }
  // Detached at once even while a process of the lab's server still reads
  // a file of it (a plain umount then fails, and the next overlay would sit
  // on top of this one).
  ~AccountNamed() { lab::run_process({"umount", "--lazy", "/etc"}); }
  AccountNamed(const AccountNamed&) = delete;
  AccountNamed& operator=(const AccountNamed&) = delete;
};

// README's sudo rule for `account`, in a sudoers.d of its own bound over
// the machine's in this test program's mount namespace (lab/own_world.sh),
// where the lab's servers and the sudo they start run: /etc/sudoers stays
// Debian's, and no rule is left on the machine.
class SudoRule {
 public:
  SudoRule(const std::string& folder, const std::string& account) {
    std::string rule;
    for (const std::string& line : readme_blocks(k_readme_sudo_rule)) rule += line + "\n";
    EXPECT_THAT(rule, ::testing::StartsWith("backup "));
    replace_all(rule, "backup ", account + " ");
    const std::string directory = folder + "/sudoers.d";
    lab::make_directory(directory);
    ::chmod(directory.c_str(), 0755);
    lab::write_file(directory + "/restore", rule, 0440);
    lab::run_checked({"mount", "--bind", directory, "/etc/sudoers.d"});
  }
  ~SudoRule() { lab::run_process({"umount", "--lazy", "/etc/sudoers.d"}); }
  SudoRule(const SudoRule&) = delete;
  SudoRule& operator=(const SudoRule&) = delete;
};

// The members that README's partial restore names, and the test's own
// odd names beside them, as `tar -t` lists them.
const std::vector<std::string> k_documented_members = {"docs/report.txt", "docs/Ann's \"draft\" $2.txt", "summary.txt",
                                                       "docs/summary.txt"};
const std::vector<std::pair<std::string, std::string>> k_odd_members = {
    {"line\nfeed", "./line\\nfeed"},
    {"quote'\"and\\backslash", "./quote'\"and\\\\backslash"},
    {"\xff\xfe not UTF-8", "./\\377\\376 not UTF-8"},
    {"été", "./\\303\\251t\\303\\251"},
};

class RestoreTest : public lab::BackupFixture {
 protected:
  // README's commands with this test's names, each name checked to be
  // there, so that a documented name the test does not know fails: through
  // sudo as the plain account, or as root without sudo, as README says
  // where root may log in.
  void expect_documented_restore(bool as_root) {
    // Made before the account database is bound over (AccountNamed).
    const std::string login = as_root ? "root" : restoring_account().name;
    const std::string tree = sides_ / "data it's $5 \"x\"";
    auto account = std::make_unique<AccountNamed>(sides_.path(), k_renamed_account, k_id_at_backup);
    ASSERT_NO_THROW(lab::make_tree(tree, k_tree_to_restore));
    const std::map<std::string, std::string> backed_up = lab::describe_tree(tree);
    const lab::ProcessResult backup = run({.remote_folder = tree});
    ASSERT_EQ(backup.exit_code, 0) << backup.err;
    const std::string archive = lab::archive_name_of(backup);
    // A later archive without the file that the loop looks for.
    fs::remove(tree + "/docs/report.txt");
    const lab::ProcessResult later = run({.remote_folder = tree});
    ASSERT_EQ(later.exit_code, 0) << later.err;
    ASSERT_NE(lab::archive_name_of(later), archive);
    account.reset();
    account = std::make_unique<AccountNamed>(sides_.path(), k_renamed_account, k_id_at_restore);
    // The files that the partial restore puts back in place.
    for (const std::string& member : k_documented_members) fs::remove(tree + "/" + member);
    std::string odd_members;
    for (const auto& [name, listed] : k_odd_members) {
      fs::remove(tree + "/" + name);
      odd_members += listed + "\n";
    }

    std::string script;
    for (const std::string& command : readme_blocks(k_readme_commands)) script += command + "\n";
    const std::vector<std::pair<std::string, std::string>> names = {
        {"/var/lib/remote-backup/archives/nas", local_folder_},
        {"backup_20261215_020000.tar.gz", archive},
        {"backup@nas.example.org", login + "@127.0.0.1"},
        {"-p 2222", "-p " + server_->port_text()},
        {"folder=/srv/data\n", "folder=" + single_quoted(tree) + "\n"},
        {"./docs/Ann's \"draft\" $2.txt\n", "./docs/Ann's \"draft\" $2.txt\n" + odd_members},
    };
    for (const auto& [documented, actual] : names) {
      EXPECT_THAT(script, ::testing::HasSubstr(documented));
      replace_all(script, documented, actual);
    }
    if (as_root) replace_all(script, "sudo -n ", "");
    std::unique_ptr<SudoRule> rule;
    if (!as_root) rule = std::make_unique<SudoRule>(sides_.path(), login);

    // `ssh` as the operator's would be set up: the key and the host key.
    const std::string tools = sides_ / "tools";
    lab::make_directory(tools);
    lab::write_file(tools + "/ssh",
                    "#!/bin/sh\nexec /usr/bin/ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes"
                    " -o UserKnownHostsFile='" +
                        home_.known_hosts() + "' -i '" + lab::TestKeys::get().rsa_openssh + "' \"$@\"\n",
                    0755);
    // The operator's own folder, where the commands write.
    const std::string home = sides_ / "operator";
    lab::make_directory(home);
    lab::ProcessOptions options;
    options.environment["PATH"] = tools + ":" + std::string(::getenv("PATH"));
    options.environment["HOME"] = home;
    const lab::ProcessResult restore = lab::run_process({"sh", "-e", "-c", script}, options);
    rule.reset();
    account.reset();
    ASSERT_EQ(restore.exit_code, 0) << script << restore.err;

    EXPECT_THAT(restore.out, ::testing::HasSubstr(" ./docs/report.txt\n"));
    EXPECT_THAT(restore.out, ::testing::HasSubstr(" ./relative-link -> with space\n"));
    // The loop names the first archive only.
    EXPECT_THAT(restore.out, ::testing::HasSubstr("\n" + archive + "\n"));
    EXPECT_THAT(restore.out, ::testing::Not(::testing::HasSubstr(lab::archive_name_of(later))));
    // On the server, by number; the local extraction takes owners by name.
    EXPECT_EQ(lab::describe_tree(tree + ".restored"), backed_up);
    EXPECT_EQ(lab::describe_tree(tree), backed_up);
    std::map<std::string, std::string> by_name = backed_up;
    const std::string at_backup = std::to_string(k_id_at_backup);
    const std::string at_restore = std::to_string(k_id_at_restore);
    by_name["docs/by-name"].replace(by_name["docs/by-name"].find(at_backup + ":" + at_backup), 2 * at_backup.size() + 1,
                                    at_restore + ":" + at_restore);
    EXPECT_EQ(lab::describe_tree(home + "/restored"), by_name);
    // Nothing was written beside the archives; the partial restore's files are gone.
    EXPECT_EQ(lab::run_checked({"ls", "-A", local_folder_}), archive + "\n" + lab::archive_name_of(later) + "\n");
    EXPECT_EQ(lab::run_checked({"ls", "-A", home}), "restored\n");
  }
};

TEST_F(RestoreTest, DocumentedCommandsGiveTheFolderBackThroughSudo) {
  expect_documented_restore(false);
}

TEST_F(RestoreTest, DocumentedCommandsGiveTheFolderBackAsRoot) {
  expect_documented_restore(true);
}

TEST(RestoreDocumentation, ManualPageHoldsTheReadmeCommandsAndRule) {
  EXPECT_THAT(readme_blocks(k_readme_commands), ::testing::SizeIs(18));
  EXPECT_EQ(manual_blocks(k_manual_commands), readme_blocks(k_readme_commands));
  EXPECT_THAT(readme_blocks(k_readme_sudo_rule), ::testing::SizeIs(1));
  EXPECT_EQ(manual_blocks(k_manual_sudo_rule), readme_blocks(k_readme_sudo_rule));
}

TEST(SetUpDocumentation, ManualPageHoldsTheReadmeCommands) {
  EXPECT_THAT(readme_blocks(k_readme_set_up), ::testing::SizeIs(12));
  EXPECT_EQ(manual_blocks(k_manual_set_up), readme_blocks(k_readme_set_up));
}

}  // namespace
