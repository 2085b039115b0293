/*
 * Runs a command as a child process and gathers what it writes. The constructor sets up pipes and,
 * if asked, a pseudo-terminal, then forks and executes. From then on read_some does the reading
 * for both wait_for_error_output and wait: it adds to result_ and sets a descriptor to -1 when its
 * stream ends, so output read while waiting for a text is still in the final result. wait reaps
 * the child; without it, the destructor kills and reaps.
 */
#include "lab/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace lab {
namespace {

// The options go over a copy of this process's environment. Only the first equals sign splits an
// entry: A=b=c gives the name A and the value b=c.
std::vector<std::string> child_environment(const ProcessOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : options.environment) {
    if (value) {
      variables[name] = *value;
    } else {
      variables.erase(name);
    }
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  return entries;
}

// execvpe takes arrays that end in a null pointer. The pointers lead into `strings`, which has to
// outlive them unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& text : strings) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int terminal_slave = -1;
  const bool error_on_terminal = options.error_output == ProcessOptions::ErrorOutput::terminal;
  if (options.with_terminal || error_on_terminal) {
    terminal_fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_fd_ < 0 || ::grantpt(terminal_fd_) != 0 || ::unlockpt(terminal_fd_) != 0)
      throw std::runtime_error("cannot open a pseudo-terminal");
    if (options.terminal_columns != 0) {
      winsize size{};
      size.ws_row = 24;
      size.ws_col = options.terminal_columns;
      ::ioctl(terminal_fd_, TIOCSWINSZ, &size);
    }
    terminal_slave = ::open(::ptsname(terminal_fd_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }

  // These allocate, so they come before the fork: in the child, the allocator's lock may be held
  // by a thread that exists only in the parent.
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = child_environment(options);
  std::vector<char*> argument_pointers = pointers(arguments);
  std::vector<char*> environment_pointers = pointers(environment);

  if (options.error_output == ProcessOptions::ErrorOutput::closed ||
      options.error_output == ProcessOptions::ErrorOutput::reader_gone) {
    // No reader from the start: for reader_gone every write of the child fails with EPIPE.
    ::close(err_pipe[0]);
    // err_fd_ takes over this -1, so the reading loops count standard error as already ended.
    err_pipe[0] = -1;
  }

  // Signals wait until the child has its own dispositions, so one sent as
  // soon as the process exists meets the child's, not the test's.
  sigset_t all_signals;
  sigset_t test_mask;
  sigfillset(&all_signals);
  ::pthread_sigmask(SIG_SETMASK, &all_signals, &test_mask);
  pid_ = ::fork();
  if (pid_ != 0) ::pthread_sigmask(SIG_SETMASK, &test_mask, nullptr);
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only a session leader can take a controlling terminal, hence setsid before TIOCSCTTY.
    if (terminal_slave >= 0) {
      ::setsid();
      ::ioctl(terminal_slave, TIOCSCTTY, 0);
      ::dup2(terminal_slave, STDIN_FILENO);
    } else {
      const int null_input = ::open("/dev/null", O_RDONLY);
      ::dup2(null_input, STDIN_FILENO);
    }
    ::dup2(out_pipe[1], STDOUT_FILENO);
    if (options.error_output == ProcessOptions::ErrorOutput::closed) {
      ::close(STDERR_FILENO);
    } else if (error_on_terminal) {
      ::dup2(terminal_slave, STDERR_FILENO);
    } else {
      ::dup2(err_pipe[1], STDERR_FILENO);
    }
    // _exit skips the exit handlers and unflushed buffers the fork copied from the test. The
    // caller sees 126 when the folder cannot be entered, 127 when the command cannot be executed.
    if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) ::_exit(126);
    // The dispositions an operator's terminal or a service manager gives:
    // a test program started in the background (own_world.sh) has SIGINT
    // and SIGQUIT ignored, and a child would inherit that.
    for (const int signal_number : {SIGPIPE, SIGINT, SIGQUIT}) ::signal(signal_number, SIG_DFL);
    // A signal mask survives exec, so the full one set before the fork has to be lifted here.
    sigset_t no_signals;
    sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    ::execvpe(argument_pointers[0], argument_pointers.data(), environment_pointers.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // If the parent kept a write end or the terminal's slave side open, its reads would never see
  // the end of the child's output.
  if (terminal_slave >= 0) ::close(terminal_slave);
  out_fd_ = out_pipe[0];
  err_fd_ = err_pipe[0];
  // A duplicate, so that read_some can close err_fd_ while terminal_fd_ keeps the master side
  // open.
  if (error_on_terminal) {
    ::close(err_fd_);
    err_fd_ = ::dup(terminal_fd_);  // the terminal's output; reads fail with EIO once the child is gone
  }
}

ChildProcess::~ChildProcess() {
  // Once wait has reaped the child, its pid may belong to another process and must not be
  // signalled.
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {out_fd_, err_fd_, terminal_fd_})
    if (fd >= 0) ::close(fd);
}

// Reads at most once from each ready descriptor. False means that nothing is open any more or poll
// failed; a timeout or an interruption gives true, as the callers check their own deadlines.
bool ChildProcess::read_some(std::chrono::milliseconds timeout) {
  std::vector<pollfd> waiting;
  if (out_fd_ >= 0) waiting.push_back({out_fd_, POLLIN, 0});
  if (err_fd_ >= 0) waiting.push_back({err_fd_, POLLIN, 0});
  if (waiting.empty()) return false;
  const int ready = ::poll(waiting.data(), waiting.size(), static_cast<int>(timeout.count()));
  if (ready <= 0) return ready == 0 || errno == EINTR;
  for (const pollfd& entry : waiting) {
    // poll reports a hang-up even though only POLLIN was asked for, so the end of a stream also
    // gets past this line.
    if (entry.revents == 0) continue;
    char buffer[65536];
    const ssize_t count = ::read(entry.fd, buffer, sizeof buffer);
    const bool is_out = entry.fd == out_fd_;
    if (count > 0) {
      (is_out ? result_.out : result_.err).append(buffer, static_cast<std::size_t>(count));
    } else {
      ::close(entry.fd);
      (is_out ? out_fd_ : err_fd_) = -1;
    }
  }
  return true;
}

bool ChildProcess::wait_for_error_output(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Searches all that has come so far, so a text from an earlier read, or split between two, is
  // found.
  while (result_.err.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_some(left)) return false;
    if (err_fd_ < 0 && result_.err.find(text) == std::string::npos) return false;
  }
  return true;
}

void ChildProcess::send_signal(int signal_number) {
  ::kill(pid_, signal_number);
}

ProcessResult ChildProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out_fd_ >= 0 || err_fd_ >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result_.timed_out = true;
      ::kill(pid_, SIGKILL);
      break;
    }
    read_some(left);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid_, &status, 0, &usage);
  reaped_ = true;
  result_.peak_resident_kib = usage.ru_maxrss;
  // One of the two applies: a child killed by the timeout has killed_by 9 and keeps exit_code -1.
  if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.killed_by = WTERMSIG(status);
  return result_;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options,
                          std::chrono::milliseconds timeout) {
  ChildProcess child(argv, options);
  return child.wait(timeout);
}

std::string run_checked(const std::vector<std::string>& argv, const ProcessOptions& options) {
  const ProcessResult result = run_process(argv, options);
  if (result.exit_code != 0) {
    std::string command;
    for (const auto& word : argv) command += word + " ";
    throw std::runtime_error("command failed: " + command + "\n" + result.err);
  }
  return result.out;
}

}  // namespace lab
