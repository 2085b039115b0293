#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace lab {

struct ProcessResult {
  int exit_code = -1;  // when the process exited
  int killed_by = 0;   // the signal, when one ended it
  bool timed_out = false;
  long peak_resident_kib = 0;  // its largest resident size (getrusage's ru_maxrss)
  std::string out;
  std::string err;
};

struct ProcessOptions {
  // Changes to this process's environment: a value sets, nullopt removes.
  std::map<std::string, std::optional<std::string>> environment;
  // Runs the child on a pseudo-terminal of its own (stdin and controlling
  // terminal), to show it never waits for someone to type.
  bool with_terminal = false;
  std::string working_directory;
  // What the child's standard error is: captured, closed (2>&-), a pipe
  // whose reader has already gone, or captured from a pseudo-terminal (as
  // an operator at a terminal sees it; implies with_terminal).
  enum class ErrorOutput { captured, closed, reader_gone, terminal };
  ErrorOutput error_output = ErrorOutput::captured;
  // The width the pseudo-terminal reports; 0 leaves it unset (no width).
  unsigned short terminal_columns = 0;
};

// A child process whose standard output and error are captured.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Reads output until standard error holds `text`; false after `timeout`
  // or when the process closed its output first.
  bool wait_for_error_output(const std::string& text, std::chrono::milliseconds timeout);

  void send_signal(int signal_number);

  // Waits for the end, killing the process after `timeout`.
  ProcessResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  bool read_some(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int terminal_fd_ = -1;
  ProcessResult result_;
  bool reaped_ = false;
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {},
                          std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Runs a command and throws, with its error output, unless it exits 0.
std::string run_checked(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace lab
