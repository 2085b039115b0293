/*
 * Runs a real sshd on the loopback for as long as its owner lives. The constructor puts the host
 * keys, an optional certificate and an empty authorized_keys into the temporary directory; start()
 * then writes the configuration that names them, forks sshd and probes the port until it answers
 * or the child exits. pid_ ties the parts together: it is positive while there is a child to stop
 * and -1 once start() has reaped it. Keys can be authorized while the server runs, because sshd
 * reads authorized_keys at each login.
 */
#include "lab/ssh_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "lab/child_process.h"
#include "lab/test_identities.h"

namespace lab {
namespace {

constexpr const char* k_sshd = "/usr/sbin/sshd";

}  // namespace

// An accepted connection is not enough: the peer must also send "SSH-" as its first four bytes,
// within two seconds. A port held by some other kind of server therefore gives false.
bool answers_ssh(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool speaks = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    pollfd waiting{fd, POLLIN, 0};
    // At most four of these eight zeroed bytes are filled, so the text stays terminated for the
    // comparison.
    char banner[8] = {};
    speaks = ::poll(&waiting, 1, 2000) == 1 && ::read(fd, banner, 4) == 4 && std::string(banner) == "SSH-";
  }
  ::close(fd);
  return speaks;
}

// Port 0 makes the kernel choose, and getsockname tells which port it took. The socket is closed
// before returning so that sshd can bind the same number.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot find a free port");
  ::close(fd);
  return ntohs(address.sin_port);
}

TestSshServer::TestSshServer(SshServerOptions options) {
  // The checked-in host keys, copied: sshd ignores a host key other users may read.
  struct HostKeyFixture {
    const char* file;
    const char* fixture;
  };
  // Both lists start with the ed25519 key as host_key: the lookup of host_public_key_ and the
  // certificate below depend on it.
  const std::vector<HostKeyFixture> kinds = options.several_host_keys
                                                ? std::vector<HostKeyFixture>{{"host_key", "host_ed25519"},
                                                                              {"host_key_rsa", "host_rsa"},
                                                                              {"host_key_ecdsa", "host_ecdsa"}}
                                                : std::vector<HostKeyFixture>{{"host_key", "host_ed25519"}};
  for (const auto& kind : kinds) {
    // The / of TemporaryDirectory yields a std::string, which is why ".pub" can simply be appended
    // to these entries.
    host_key_files_.push_back(directory_ / kind.file);
    write_file(host_key_files_.back(), read_file(test_key_fixture(kind.fixture)), 0600);
    write_file(host_key_files_.back() + ".pub", read_file(test_key_fixture(kind.fixture) + ".pub"));
  }
  host_public_key_ = host_public_key("ssh-ed25519");
  // With -h, ssh-keygen signs a host certificate rather than a user one. It writes the result
  // beside the public key as host_key-cert.pub, the name that start() puts into the configuration.
  if (!options.host_certificate_authority.empty())
    run_checked({"ssh-keygen", "-q", "-s", options.host_certificate_authority, "-I", "test-host", "-h", "-n",
                 "127.0.0.1,::1", directory_ / "host_key.pub"});
  // authorize() reads this file before rewriting it, and read_file throws when there is none, so
  // it has to exist from the start.
  write_file(directory_ / "authorized_keys", "", 0644);
  ::mkdir("/run/sshd", 0755);  // sshd's privilege-separation directory
  // The test program has a loopback of its own (lab/own_world.sh): the
  // port free_port() found stays free for sshd.
  if (start(options)) return;
  // The destructor does not run after a throw from here; start() has already reaped the child
  // whenever it returns false.
  throw std::runtime_error("the test SSH server did not start; see " + directory_ / "sshd.log");
}

bool TestSshServer::start(const SshServerOptions& options) {
  port_ = free_port();
  // One flag turns three settings: when true, UsePAM and KbdInteractiveAuthentication are "yes"
  // and PasswordAuthentication is "no"; when false, each is the opposite.
  const bool pam = options.keyboard_interactive_only;
  std::string host_keys;
  for (const std::string& file : host_key_files_) host_keys += "HostKey " + file + "\n";
  if (!options.host_certificate_authority.empty())
    host_keys += "HostCertificate " + directory_ / "host_key-cert.pub" + "\n";
  if (options.ipv6_loopback) host_keys += "ListenAddress ::1\n";
  // extra_config goes last because a Match block runs to the next Match or the end of the file.
  // For a keyword with a single value, such as PrintMotd, sshd keeps the first one it reads, so a
  // global line in extra_config cannot override those above it.
  write_file(directory_ / "sshd_config", "Port " + std::to_string(port_) +
                                             "\n"
                                             "ListenAddress 127.0.0.1\n" +
                                             host_keys + "PidFile " + directory_ / "sshd.pid" +
                                             "\n"
                                             "AuthorizedKeysFile " +
                                             directory_ / "authorized_keys" +
                                             "\n"
                                             "StrictModes no\n"
                                             "PermitRootLogin yes\n"
                                             "UsePAM " +
                                             (pam ? "yes" : "no") +
                                             "\n"
                                             "PasswordAuthentication " +
                                             (pam ? "no" : "yes") +
                                             "\n"
                                             "KbdInteractiveAuthentication " +
                                             (pam ? "yes" : "no") +
                                             "\n"
                                             "PrintMotd no\n"
                                             // bash run by sshd reads the account's ~/.bashrc, which on
                                             // a developer's root account can take most of a second per
                                             // command (version managers): a shell that believes it is
                                             // nested skips it, so every command starts at once.
                                             "SetEnv SHLVL=1\n"
                                             "LogLevel VERBOSE\n" +
                                             options.extra_config);
  // -D keeps sshd in the foreground. Without it sshd would detach, and pid_ would name a process
  // that had already ended instead of the server.
  pid_ = ::fork();
  // The child leaves through _exit when execl fails, so it does not run the exit handlers it
  // inherited from the test program.
  if (pid_ == 0) {
    const std::string config = directory_ / "sshd_config";
    const std::string log = directory_ / "sshd.log";
    ::execl(k_sshd, k_sshd, "-D", "-f", config.c_str(), "-E", log.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // sshd listens within a few milliseconds: ask often, for thirty seconds
  // (a loaded machine may take seconds to run it at all).
  for (int wait = 0; wait < 6000; ++wait) {
    if (answers_ssh(port_)) return true;
    // WNOHANG gives 0 while the child still runs and its pid once it has ended. That call also
    // reaps it, so pid_ is cleared: the system may give the number to another process.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;  // the configuration is wrong
    }
    // 6000 sleeps of 5 ms make the thirty seconds; the time spent in the probes comes on top.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return false;
}

TestSshServer::~TestSshServer() {
  // The check matters because kill with -1 would signal every process it is allowed to reach.
  // Waiting for the exit ends sshd before directory_, destroyed after this body, removes its
  // files.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string TestSshServer::host_public_key(const std::string& type) const {
  for (const std::string& file : host_key_files_) {
    std::string key = read_file(file + ".pub");
    while (!key.empty() && key.back() == '\n') key.pop_back();
    // A .pub line starts with its key type and a space. Including the space makes the whole word
    // match, so "ssh-ed25519" finds "ssh-ed25519 AAAA..." but a shortened type finds nothing.
    if (key.starts_with(type + " ")) return key;
  }
  throw std::runtime_error("the test SSH server has no " + type + " host key");
}

void TestSshServer::authorize(const std::string& public_key_line) const {
  write_file(directory_ / "authorized_keys", read_file(directory_ / "authorized_keys") + public_key_line + "\n");
}

std::string TestSshServer::authorize_with_forced_command(const std::string& public_key_line,
                                                         const std::string& script) const {
  // The count is shared by all servers in this program, so the first script is forced-command-1.sh
  // and the next forced-command-2.sh, even on another server.
  static int scripts = 0;
  const std::string path = directory_ / ("forced-command-" + std::to_string(++scripts) + ".sh");
  write_file(path, script, 0755);
  // The option precedes the key on the same line, as in command="/bin/sh DIR/forced-command-1.sh"
  // ssh-ed25519 AAAA..., and so applies to that key alone.
  authorize("command=\"/bin/sh " + path + "\" " + public_key_line);
  return path;
}

}  // namespace lab
