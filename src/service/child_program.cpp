/*
 * Starts programs with chosen input and output, collects what they print, and turns failures into
 * exceptions. output_unless ties the parts together: it makes a pipe, spawns the child on the
 * write end, closes its own copy, reads until end of file while watching the stop descriptor, then
 * reaps. A ChildProgram holds its process id until wait() has reaped it; if an exception cuts the
 * reading short, the destructor ends and reaps the child.
 */
#include "service/child_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace remote_backup {
namespace {

std::string system_error(const std::string& what, int error) {
  return what + " : " + std::strerror(error);
}

}  // namespace

void wait_until_ready(int fd, short events, int stop_fd) {
  pollfd watched[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(watched, stop_fd >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) throw OffsiteError(system_error("poll", errno));
    // Checked before fd, so a pending stop wins even when data is ready too. Reading the record
    // takes the signal off the signalfd, so a later wait won't see it again.
    if (stop_fd >= 0 && (watched[1].revents & POLLIN) != 0) {
      signalfd_siginfo received{};
      const ssize_t got = ::read(stop_fd, &received, sizeof received);
      throw OffsiteStopped("arrêt demandé par le signal " +
                           (got == sizeof received ? std::to_string(received.ssi_signo) : std::string("?")));
    }
    // Not just the requested events: poll also reports POLLHUP and POLLERR, and returning on them
    // lets the caller's read or write meet the end of file or the error.
    if (watched[0].revents != 0) return;
  }
}

ChildProgram::ChildProgram(const std::vector<std::string>& argv, int input, int output) : name_(argv.at(0)) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0)
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  // The runner ignores SIGPIPE to see a closed pipe as an error; the
  // programs get the default back, and none of the runner's blocked signals.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int error = ::posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    pid_ = -1;
    throw OffsiteError(system_error("impossible de lancer " + name_, error));
  }
}

ChildProgram::~ChildProgram() {
  // After wait() the id is -1, and kill with -1 would signal every process the runner may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void ChildProgram::stop() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

std::string ChildProgram::wait() {
  int status = 0;
  pid_t ended;
  while ((ended = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  // Once reaped, the id may be given to another process, so stop() and the destructor must no
  // longer signal it.
  pid_ = -1;
  if (ended < 0) return system_error("attente de " + name_, errno);
  if (WIFEXITED(status)) {
    exit_status_ = WEXITSTATUS(status);
    return *exit_status_ == 0 ? "" : "code de sortie " + std::to_string(*exit_status_);
  }
  return "signal " + std::to_string(WTERMSIG(status));
}

Pipe::Pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw OffsiteError(system_error("pipe", errno));
  read_end_ = FileDescriptor(ends[0]);
  write_end_ = FileDescriptor(ends[1]);
}

std::string output_of(const std::vector<std::string>& argv, const std::string& what, int stop_fd, std::size_t limit) {
  // With -1 no exit status counts as absent, so the optional is filled whenever output_unless
  // returns.
  return *output_unless(argv, what, -1, stop_fd, limit);
}

std::optional<std::string> output_unless(const std::vector<std::string>& argv, const std::string& what,
                                         int absent_status, int stop_fd, std::size_t limit) {
  Pipe pipe;
  ChildProgram program(argv, -1, pipe.write_end());
  // While the runner holds a write end, read can't return 0, and the loop would wait forever after
  // the child exits.
  pipe.close_write_end();
  std::string output;
  char buffer[65536];
  bool too_long = false;
  for (;;) {
    wait_until_ready(pipe.read_end(), POLLIN, stop_fd);
    const ssize_t got = ::read(pipe.read_end(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    if (output.size() + static_cast<std::size_t>(got) > limit) {
      too_long = true;
      break;
    }
    output.append(buffer, static_cast<std::size_t>(got));
  }
  // Must come before wait(): a child still writing past the limit then gets SIGPIPE instead of
  // blocking on a full pipe while the runner waits for it.
  pipe.close_read_end();
  const std::string failure = program.wait();
  // Tested first, since closing the pipe early can itself make the program fail.
  if (too_long) throw OffsiteError(what + " : sortie de " + argv[0] + " trop longue");
  if (absent_status >= 0 && program.exit_status() == absent_status) return std::nullopt;
  if (!failure.empty()) throw OffsiteError(what + " : " + argv[0] + " a échoué (" + failure + ")");
  return output;
}

}  // namespace remote_backup
