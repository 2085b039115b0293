/*
 * Hands tests the SSH keys and the local accounts they log in with. Keys are copied into a
 * temporary directory on first use and live as long as the program. Accounts belong to the
 * machine: a lock file in /run lets one program at a time set them up, and the password the first
 * one picks is read back by the rest. Within a program, function-local statics and a map by tag
 * keep an account's setup from running again once it has succeeded.
 */
#include "lab/test_identities.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <random>

#include "lab/child_process.h"

namespace lab {
namespace {

// A copy of the checked-in key `name` (and its public half) in `directory`,
// with the private half readable by its owner only, as OpenSSH requires.
std::string copy_key(const TemporaryDirectory& directory, const std::string& name) {
  const std::string path = directory / name;
  write_file(path, read_file(test_key_fixture(name)), 0600);
  write_file(path + ".pub", read_file(test_key_fixture(name) + ".pub"), 0644);
  return path;
}

std::string random_password() {
  std::random_device source;
  // The set has no l, I, O, 0 or 1, which are easy to misread, and no colon, quote or newline, so
  // the password fits chpasswd's name:password line as it is.
  const std::string alphabet = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string password = "Pw-";
  for (int i = 0; i < 20; ++i) password += alphabet[source() % alphabet.size()];
  return password;
}

}  // namespace

std::string test_key_fixture(const std::string& name) {
  return std::string(REMOTE_BACKUP_TEST_KEYS) + "/" + name;
}

const TestKeys& TestKeys::get() {
  // Kept for the whole test program; removed at exit.
  static const auto directory = std::make_unique<TemporaryDirectory>();
  // Filled by position, in the order of the fields of TestKeys: locked_rsa_openssh, the sixth,
  // becomes rsa_with_passphrase. All are strings, so a swap would still compile.
  static const TestKeys keys{
      copy_key(*directory, "rsa_openssh"),    copy_key(*directory, "rsa_pem"),
      copy_key(*directory, "rsa_pkcs8"),      copy_key(*directory, "ed25519"),
      copy_key(*directory, "ecdsa"),          copy_key(*directory, "locked_rsa_openssh"),
      copy_key(*directory, "locked_rsa_pem"), copy_key(*directory, "rsa_not_authorized"),
  };
  return keys;
}

std::string public_key_of(const std::string& private_key_path) {
  std::string line = read_file(private_key_path + ".pub");
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

namespace {

// Test programs run in parallel, each with a /tmp of its own: the accounts
// are made, and the password chosen, once under a lock in /run, and the
// password is kept in a root-only file there for the other programs.
constexpr const char* k_account_lock = "/run/remote-backup-test-accounts.lock";

class AccountLock {
 public:
  // flock waits until the holder lets go. O_CLOEXEC keeps commands started under the lock, such as
  // useradd, from inheriting the descriptor, which could hold the lock past the destructor.
  AccountLock() : fd_(::open(k_account_lock, O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock the test accounts");
  }
  ~AccountLock() { ::close(fd_); }
  AccountLock(const AccountLock&) = delete;
  AccountLock& operator=(const AccountLock&) = delete;

 private:
  int fd_;
};

constexpr const char* k_password_file = "/run/remote-backup-test-account.password";

}  // namespace

const TestAccount& TestAccount::get() {
  static const TestAccount account = [] {
    const AccountLock lock;
    TestAccount made{"remote-backup-test", ""};
    const bool existed = ::getpwnam(made.name.c_str()) != nullptr;
    if (!existed) run_checked({"useradd", "--create-home", "--shell", "/bin/sh", made.name});
    // The stored password counts only if the account exists too. An account whose password file is
    // gone, as when a reboot empties /run, gets a new password.
    if (existed && file_exists(k_password_file)) {
      made.password = read_file(k_password_file);
      return made;
    }
    made.password = random_password();
    write_file(k_password_file, made.password, 0600);
    const std::string input_file = std::string(k_password_file) + ".chpasswd";
    write_file(input_file, made.name + ":" + made.password + "\n", 0600);
    const ProcessResult result = run_process({"sh", "-c", "chpasswd < '" + input_file + "'"});
    ::unlink(input_file.c_str());
    if (result.exit_code != 0) throw std::runtime_error("chpasswd failed: " + result.err);
    return made;
  }();
  return account;
}

const TestAccount& TestAccount::busybox() {
  static const TestAccount account = [] {
    const AccountLock lock;
    const std::string tools = k_busybox_tools;
    run_checked({"mkdir", "-p", tools});
    // BusyBox chooses its applet by the name it is called under, so each link carries the tool's
    // name.
    for (const char* applet : {"sh", "tar", "gzip", "rm", "cat", "ls", "ln", "mktemp", "sleep", "df", "awk"})
      run_checked({"ln", "-sf", "/bin/busybox", tools + "/" + applet});
    run_checked({"ln", "-sf", "/usr/bin/scp", tools + "/scp"});
    TestAccount made{"remote-backup-bb", ""};
    if (::getpwnam(made.name.c_str()) == nullptr)
      run_checked({"useradd", "--create-home", "--shell", tools + "/sh", made.name});
    // "*": no password, but not locked ("!"), which sshd would refuse even for keys.
    run_checked({"usermod", "-p", "*", made.name});
    return made;
  }();
  return account;
}

TestAccount TestAccount::with_login_shell(const std::string& shell, const std::string& tag) {
  static std::map<std::string, TestAccount> made_before;  // by this program
  if (const auto known = made_before.find(tag); known != made_before.end()) return known->second;
  // Asked for before the lock is taken: on its first call get() locks the same file through
  // another descriptor, and flock would then wait for ever for this function's own lock.
  const std::string password = get().password;
  const AccountLock lock;
  TestAccount made{"rb-" + tag, password};
  // An account left by an earlier program keeps the shell it has; only its password is set again
  // below.
  if (::getpwnam(made.name.c_str()) == nullptr) run_checked({"useradd", "--create-home", "--shell", shell, made.name});
  const std::string input_file = std::string(k_password_file) + "." + tag + ".chpasswd";
  write_file(input_file, made.name + ":" + password + "\n", 0600);
  const ProcessResult result = run_process({"sh", "-c", "chpasswd < '" + input_file + "'"});
  ::unlink(input_file.c_str());
  if (result.exit_code != 0) throw std::runtime_error("chpasswd failed: " + result.err);
  made_before[tag] = made;
  return made;
}

bool running_as_root() {
  return ::geteuid() == 0;
}

}  // namespace lab
