#pragma once

#include <sys/types.h>

namespace lab {

// Whether everything that `command`, run by the lab's OpenSSH server, has
// written to its standard and error output has left the server's
// processes: its output pipes are empty, and the sshd process that serves
// the connection is asleep (it writes what it read from a pipe before it
// waits again). A TcpRelay that acts once this holds also waits until its
// connection has no bytes queued (see TcpRelay::cut_once): then what the
// command wrote has reached the client's socket.
bool server_output_delivered(pid_t command);

}  // namespace lab
