#pragma once

namespace remote_backup {

// An interruption by the user (SIGINT) or by a supervisor (SIGTERM, a
// timeout) while the run works. Deliberately not an std::exception: the
// run's catch-all takes errors only, and an interruption is not an error. It
// unwinds whatever waits (the SSH layer checks for it after every blocking
// call) so the connection is closed and reported.
struct Interruption {
  int signal_number;
};

// Called from a signal handler (async-signal-safe): remembers the first
// signal and shuts the watched socket down. Blocking calls inside libssh
// retry after EINTR, so a signal alone would not wake them; a socket shut
// down makes every pending read or poll on it return at once.
void record_interruption(int signal_number);

// The signal recorded, or 0.
int recorded_interruption();

// Throws Interruption if a signal was recorded.
void throw_if_interrupted();

// The socket that record_interruption shuts down.
void watch_socket_for_interruption(int fd);
// Called before `fd` is closed, so the handler never touches a reused number.
void stop_watching_socket(int fd);

}  // namespace remote_backup
