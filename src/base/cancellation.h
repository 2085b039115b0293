#pragma once

namespace remote_backup {

// An interruption by the user (SIGINT, SIGQUIT), by a supervisor (SIGTERM, a
// cron or service-manager timeout) or by a lost terminal (SIGHUP) while the
// run works. Deliberately not an std::exception: the run's catch-all takes
// errors only, and an interruption is not an error. It unwinds whatever
// waits (the SSH layer checks for it after every blocking call) so the
// connection is closed and reported.
struct Interruption {
  int signal_number;
};

// Called from a signal handler (async-signal-safe): remembers the first
// signal. Blocking calls inside libssh retry after EINTR, so a signal alone
// would not wake them: the watched socket is shut down, which makes every
// pending read or poll on it return at once. Once the connection is kept
// for a cleanup (see keep_connection_on_interruption) and `may_wait` holds,
// the first signal leaves the socket up and true is returned: the caller
// then bounds the cleanup (shut_down_watched_socket when time is up).
bool record_interruption(int signal_number, bool may_wait);

// Ends every wait now (async-signal-safe): shuts the watched socket down
// and makes the wake-up descriptor readable, for good.
void shut_down_watched_socket();

// The signal recorded, or 0.
int recorded_interruption();

// Throws Interruption if a signal was recorded, unless a cleanup is under way.
void throw_if_interrupted();

// The socket that an interruption shuts down.
void watch_socket_for_interruption(int fd);
// Called before `fd` is closed, so the handler never touches a reused number.
void stop_watching_socket(int fd);

// Waits, as poll() does, for `events` on `fd` (a negative `timeout_ms`:
// no bound), beside a descriptor that an interruption makes readable: a
// wait on something that is not the watched socket (a connect under way,
// the resolver's answer) ends at once. Returns the events that came, 0
// once the time is up; throws Interruption.
short wait_for_descriptor(int fd, short events, int timeout_ms);

// Called once work on the server has started that an interruption must undo
// (a remote command, a staging file): from then on a first signal keeps the
// socket up for a bounded grace period, so the run can still stop that work
// over the connection.
void keep_connection_on_interruption();

// While one exists, throw_if_interrupted() lets the run finish undoing its
// work on the server; its waits are bounded by the grace period.
class InterruptionCleanup {
 public:
  InterruptionCleanup();
  ~InterruptionCleanup();
  InterruptionCleanup(const InterruptionCleanup&) = delete;
  InterruptionCleanup& operator=(const InterruptionCleanup&) = delete;
};

}  // namespace remote_backup
