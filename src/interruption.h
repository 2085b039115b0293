#pragma once

namespace remote_backup {

// An interruption by the user (SIGINT) or by a supervisor (SIGTERM, a cron or
// service-manager timeout) inside the connection block. Deliberately not an
// std::exception: the run's catch-all takes errors only, and an interruption
// is not an error. It unwinds the block (so the connection is closed and
// reported) and the process then dies of the same signal.
struct Interruption {
  int signal_number;
};

// From now on SIGINT and SIGTERM are recorded instead of ending the process.
void catch_interruptions();

// Throws Interruption if a signal was recorded.
void throw_if_interrupted();

// Blocking calls inside libssh retry after EINTR, so a signal alone does not
// wake them. The handler shuts down the watched socket instead, which makes
// every pending read or poll on it return at once.
void watch_socket_for_interruption(int fd);
// Called when `fd` is closed, so the handler never touches a reused number.
void stop_watching_socket(int fd);

// If a signal was recorded, ends the process by that signal.
void end_process_if_interrupted();
[[noreturn]] void end_process_by_signal(int signal_number);

}  // namespace remote_backup
