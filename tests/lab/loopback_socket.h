#pragma once

namespace lab {

// A listening TCP socket on 127.0.0.1, on a port the system chose.
struct LoopbackListener {
  int fd = -1;
  int port = 0;
};
// Throws std::runtime_error when no socket can be had.
LoopbackListener listen_on_loopback(int backlog);

// A socket connected to 127.0.0.1 on `port`, or -1.
int connect_to_loopback(int port);

}  // namespace lab
