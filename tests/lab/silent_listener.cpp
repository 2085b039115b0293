/*
 * Plays a server that takes a TCP connection and sends nothing on it. The constructor already
 * listens, so a client can connect to port() before accept_one is called. accept_one has to
 * succeed before read_client_banner, which reads from the socket that accept_one stored.
 */
#include "lab/silent_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace lab {

SilentListener::SilentListener() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener() {
  if (client_ >= 0) ::close(client_);
  ::close(listener_);
}

bool SilentListener::accept_one(std::chrono::milliseconds timeout) {
  pollfd waiting{listener_, POLLIN, 0};
  if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1) return false;
  client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  return client_ >= 0;
}

bool SilentListener::read_client_banner(std::chrono::milliseconds timeout) {
  // One deadline covers the whole line: a client that sends it in pieces gets the time left, not a
  // fresh timeout for each piece.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string received;
  while (received.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd waiting{client_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) != 1) return false;
    char buffer[256];
    const ssize_t count = ::read(client_, buffer, sizeof buffer);
    if (count <= 0) return false;
    received.append(buffer, static_cast<std::size_t>(count));
  }
  // The test looks at the first bytes received, so a line sent ahead of the version string gives
  // false.
  return received.starts_with("SSH-2.0-");
}

}  // namespace lab
