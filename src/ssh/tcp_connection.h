#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace remote_backup {

// An open file descriptor, closed with its owner.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  int fd() const { return fd_; }
  int release();
  void close();

 private:
  int fd_ = -1;
};

// Opens a TCP connection to `host` on `port`, trying each address the name
// resolves to. Our own connect rather than libssh's, so that the socket can
// be shut down by the interruption handler while anything waits on it.
Socket connect_tcp(const std::string& host, std::uint16_t port);

// Lets the kernel probe an idle connection after `interval`, every
// `interval`, `probes` times, and drop a connection whose sent data stays
// unacknowledged as long: a server that vanished is noticed even while
// nothing of ours waits for an answer.
void enable_tcp_keepalive(const Socket& socket, std::chrono::milliseconds interval, int probes);

}  // namespace remote_backup
