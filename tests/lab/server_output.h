#pragma once

#include <sys/types.h>

namespace lab {

// Whether everything that `command`, run by the lab's OpenSSH server, has
// written to its standard and error output has left the server and crossed
// this world's loopback: its output pipes are empty, the sshd process that
// serves the connection is asleep (it writes what it read from a pipe
// before it waits again), and no TCP connection of this world has bytes
// queued. The traffic is encrypted, so these are what can be seen of it.
// A relay that checks this after forwarding what it had read knows that
// what the command wrote has reached the client's socket.
bool server_output_delivered(pid_t command);

}  // namespace lab
