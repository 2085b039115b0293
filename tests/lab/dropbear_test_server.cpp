/*
 * Runs a Dropbear process on a loopback port for as long as the object lives. The constructor
 * makes a host key, extracts its public half, forks the server and returns only once the port
 * answers as SSH; otherwise it cleans up and throws.
 */
#include "lab/dropbear_test_server.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "lab/child_process.h"
#include "lab/ssh_test_server.h"

namespace lab {

TestDropbearServer::TestDropbearServer() {
  const std::string key = directory_ / "host_key";
  run_checked({"dropbearkey", "-t", "ed25519", "-f", key});
  const std::string listing = run_checked({"dropbearkey", "-y", "-f", key});
  // Keeps the key type and the key, without the comment after them: "ssh-ed25519 AAAA me@host"
  // becomes "ssh-ed25519 AAAA". The 12 skips the type and its space.
  const std::size_t start = listing.find("ssh-ed25519 ");
  host_public_key_ = listing.substr(start, listing.find(' ', start + 12) - start);

  port_ = free_port();
  const std::string listen = "127.0.0.1:" + std::to_string(port_);
  const std::string log = directory_ / "dropbear.log";
  pid_ = ::fork();
  // With -F the server stays in the foreground, so pid_ is the server itself and can be signalled
  // and waited for; -E sends its log to standard error.
  if (pid_ == 0) {
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(log_fd, STDERR_FILENO);
    ::execl("/usr/sbin/dropbear", "dropbear", "-F", "-E", "-p", listen.c_str(), "-r", key.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Dropbear listens within a few milliseconds: ask often, for thirty
  // seconds (a loaded machine may take seconds to run it at all).
  bool exited = false;
  for (int wait = 0; wait < 6000 && !exited; ++wait) {
    if (answers_ssh(port_)) return;
    exited = ::waitpid(pid_, nullptr, WNOHANG) == pid_;
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // No destructor runs for a constructor that throws, so the process is ended here, unless the
  // loop has already reaped it.
  if (!exited) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  throw std::runtime_error("the test Dropbear server did not start; see " + directory_ / "dropbear.log");
}

TestDropbearServer::~TestDropbearServer() {
  // Waiting here means the server has ended before directory_ is destroyed.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace lab
