/*
 * Runs a child process and relays its standard error line by line while stop signals are handed on
 * to it. run_tool starts the child with a pipe as its standard error, then waits on both that pipe
 * and a signalfd in one poll loop, so neither output nor a signal holds up the other. Once the
 * pipe closes, a second loop reaps the child and still forwards signals. block_stop_signals has to
 * run first, since a signalfd only receives signals that are blocked.
 */
#include "service/tool_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "service/file_descriptor.h"
#include "service/system_error.h"

namespace remote_backup {
namespace {

sigset_t make_stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&signals, signal_number);
  return signals;
}

// One write may take only part of the text, so the loop drops what was taken and goes on with the
// rest.
void write_all_to_standard_error(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return;  // a journal gone: the lines still reach `on_line`
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// posix_spawn's attributes and file actions, freed with their owner.
class SpawnSetup {
 public:
  SpawnSetup(int error_write_end) {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
    // The signal mask survives exec: without an empty one the tool would inherit the blocked stop
    // signals, and a SIGTERM passed on to it would stay pending.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes_, &none);
    // The tool starts with every signal this process handles at its default.
    sigset_t defaults = stop_signals();
    // An ignored signal also stays ignored across exec, so SIGPIPE is put back by hand.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    // Group 0 means a new group whose number is the tool's own pid.
    posix_spawnattr_setpgroup(&attributes_, 0);
    // The mask, defaults and group set above take effect only through these flags.
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    // The copy made by dup2 does not carry close-on-exec, so it stays open in the tool while the
    // pipe's original ends close.
    posix_spawn_file_actions_adddup2(&actions_, error_write_end, STDERR_FILENO);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// The pointers borrow from `first` and `words`, which must outlive the result. An empty `first` is
// left out, which is how the environment list is built, and the null at the end closes the array
// as posix_spawn expects.
std::vector<char*> c_strings(const std::string& first, const std::vector<std::string>& words) {
  std::vector<char*> pointers;
  if (!first.empty()) pointers.push_back(const_cast<char*>(first.c_str()));
  for (const std::string& word : words) pointers.push_back(const_cast<char*>(word.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Passes the whole lines of `pending` on, keeping an unfinished last one.
void pass_on_lines(std::string& pending, const std::function<void(std::string_view)>& on_line) {
  // Everything up to the last line feed goes out: "a\nb\nc" passes on "a" and "b" and keeps "c"
  // for the next read.
  const std::size_t end = pending.rfind('\n');
  if (end == std::string::npos) return;
  write_all_to_standard_error(std::string_view(pending).substr(0, end + 1));
  std::string_view lines(pending.data(), end + 1);
  while (!lines.empty()) {
    const std::size_t line_end = lines.find('\n');
    on_line(lines.substr(0, line_end));
    lines.remove_prefix(line_end + 1);
  }
  pending.erase(0, end + 1);
}

// Passes a stop signal that came to the tool; the first is the run's.
void pass_on_stop_signal(int signals, pid_t tool, ToolEnd& end) {
  signalfd_siginfo received{};
  if (::read(signals, &received, sizeof received) != sizeof received) return;
  const int signal_number = static_cast<int>(received.ssi_signo);
  if (!end.interrupted_by) end.interrupted_by = signal_number;
  // The tool has not been reaped at either place this is called from, so its pid cannot yet belong
  // to another process.
  kill(tool, signal_number);
}

}  // namespace

const sigset_t& stop_signals() {
  static const sigset_t signals = make_stop_signals();
  return signals;
}

void block_stop_signals() {
  sigprocmask(SIG_BLOCK, &stop_signals(), nullptr);
  // A journal that went away is a write error, not the end of the run.
  signal(SIGPIPE, SIG_IGN);
}

ToolEnd run_tool(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const std::function<void(std::string_view)>& on_line) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw_system_error("création d'un tube", errno);
  FileDescriptor read_end(ends[0]);
  FileDescriptor write_end(ends[1]);
  // Opened before the tool starts, so a signal that arrives during the launch is already waiting
  // when the loop begins.
  const int signals_opened = signalfd(-1, &stop_signals(), SFD_CLOEXEC);
  if (signals_opened < 0) throw_system_error("signalfd", errno);
  FileDescriptor signals(signals_opened);

  pid_t tool = 0;
  {
    SpawnSetup setup(write_end.get());
    std::vector<char*> argv = c_strings(program, arguments);
    std::vector<char*> envp = c_strings("", environment);
    const int error =
        posix_spawn(&tool, program.c_str(), setup.actions(), setup.attributes(), argv.data(), envp.data());
    // posix_spawn returns its error number, so errno is not consulted.
    if (error != 0) throw_system_error("lancement de " + program, error);
  }
  // While this process held a write end, the pipe would never report its end and the loop below
  // would not finish.
  write_end.reset();

  ToolEnd end;
  std::string pending;
  bool output_open = true;
  while (output_open) {
    pollfd watched[2] = {{read_end.get(), POLLIN, 0}, {signals.get(), POLLIN, 0}};
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;  // cannot happen with valid descriptors; the wait below still reaps the tool
    }
    if (watched[1].revents & POLLIN) pass_on_stop_signal(signals.get(), tool, end);
    // A hang-up can come with data still in the pipe, so reading goes on until read returns 0.
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[16384];
      const ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        output_open = false;
      } else {
        pending.append(buffer, static_cast<std::size_t>(got));
        pass_on_lines(pending, on_line);
      }
    }
  }
  // A last line without its line feed is given one, so that pass_on_lines lets it through.
  if (!pending.empty()) {
    pending += '\n';
    pass_on_lines(pending, on_line);
  }

  int status = 0;
  // The tool closed its standard error: it is ending, or a process it left
  // holds nothing of ours. Signals that come now still reach it.
  for (;;) {
    // Does not block: the wait happens in the poll below, which wakes for a signal or after 100 ms
    // to check the tool again.
    const pid_t waited = waitpid(tool, &status, WNOHANG);
    if (waited == tool) break;
    if (waited < 0 && errno != EINTR) throw_system_error("attente de " + program, errno);
    pollfd watched{signals.get(), POLLIN, 0};
    if (poll(&watched, 1, 100) > 0) pass_on_stop_signal(signals.get(), tool, end);
  }
  if (WIFSIGNALED(status)) {
    end.ended_by_signal = WTERMSIG(status);
    // A tool ended by SIGTERM (15) gives 143, as a shell would report it.
    end.exit_status = 128 + WTERMSIG(status);
  } else {
    end.exit_status = WEXITSTATUS(status);
  }
  return end;
}

}  // namespace remote_backup
