#pragma once

namespace remote_backup {

// An interruption by the user (SIGINT, SIGQUIT), by a supervisor (SIGTERM, a
// cron or service-manager timeout) or by a lost terminal (SIGHUP) inside the
// connection block. Deliberately not an std::exception: the run's catch-all
// takes errors only, and an interruption is not an error. It unwinds the
// block (so the connection is closed and reported) and the process then dies
// of the same signal.
struct Interruption {
  int signal_number;
};

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT are recorded instead of
// ending the process.
void catch_interruptions();

// Throws Interruption if a signal was recorded, unless a cleanup is under way.
void throw_if_interrupted();

// Blocking calls inside libssh retry after EINTR, so a signal alone does not
// wake them. The handler shuts down the watched socket instead, which makes
// every pending read or poll on it return at once.
void watch_socket_for_interruption(int fd);
// Called when `fd` is closed, so the handler never touches a reused number.
void stop_watching_socket(int fd);

// Called once work on the server has started that an interruption must undo
// (a remote command, a staging file). From then on a first SIGINT, SIGTERM or
// SIGHUP keeps the socket up for a grace period, so the run can still stop
// that work over the connection; the socket is shut down when the grace
// period ends or at a second signal. SIGQUIT never waits: it is the
// operator's way to end at once.
void keep_connection_on_interruption();

// While one exists, throw_if_interrupted() lets the run finish undoing its
// work on the server. Its waits are bounded by the grace period.
class InterruptionCleanup {
 public:
  InterruptionCleanup();
  ~InterruptionCleanup();
  InterruptionCleanup(const InterruptionCleanup&) = delete;
  InterruptionCleanup& operator=(const InterruptionCleanup&) = delete;
};

// If a signal was recorded, ends the process by that signal.
void end_process_if_interrupted();
[[noreturn]] void end_process_by_signal(int signal_number);

}  // namespace remote_backup
