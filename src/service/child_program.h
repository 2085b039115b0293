#pragma once

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/file_descriptor.h"

namespace remote_backup {

// A program of the off-site step (age, rclone) that could not be run, or
// that failed, in the journal's words.
class OffsiteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stop of the run (systemd's SIGTERM) that came while the step waited:
// its programs are ended, nothing more is started.
class OffsiteStopped : public OffsiteError {
 public:
  using OffsiteError::OffsiteError;
};

// Waits until `fd` is ready for `events` (poll's), or throws OffsiteStopped
// once `stop_fd` (a signalfd of the run's stop signals; -1: none) has one.
void wait_until_ready(int fd, short events, int stop_fd);

// A program started with an argument vector (never through a shell), found
// on PATH, its error output the runner's own (so the journal's). Its input
// and output are descriptors the caller chose: `input` -1 is /dev/null,
// `output` -1 the runner's standard output. Ended and reaped with its owner
// if still running.
class ChildProgram {
 public:
  ChildProgram(const std::vector<std::string>& argv, int input, int output);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  // Waits for the end: "" for exit status 0, else what ended it ("code de
  // sortie 2", "signal 9").
  std::string wait();
  // Its exit status once wait() saw it exit (not when a signal ended it).
  std::optional<int> exit_status() const { return exit_status_; }
  // Asks it to end now (SIGTERM); wait() still reaps it.
  void stop();

 private:
  std::string name_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

// A pipe whose two ends close with it (both close-on-exec: a child gets
// only the end it is given as its input or output).
class Pipe {
 public:
  Pipe();

  int read_end() const { return read_end_.get(); }
  int write_end() const { return write_end_.get(); }
  void close_read_end() { read_end_.reset(); }
  void close_write_end() { write_end_.reset(); }

 private:
  FileDescriptor read_end_;
  FileDescriptor write_end_;
};

// Runs a program to its end and returns its standard output, at most
// `limit` bytes (more is an error); a failed program is an OffsiteError
// naming `what` it was doing. `stop_fd` as for wait_until_ready.
std::string output_of(const std::vector<std::string>& argv, const std::string& what, int stop_fd = -1,
                      std::size_t limit = 64 << 20);
// The same, but nothing when the program exits with `absent_status` (what
// the program says of something that is not there).
std::optional<std::string> output_unless(const std::vector<std::string>& argv, const std::string& what,
                                         int absent_status, int stop_fd = -1, std::size_t limit = 64 << 20);

}  // namespace remote_backup
