#pragma once

#include <chrono>

namespace lab {

// A TCP listener on 127.0.0.1 that accepts connections and never says a
// word: a server that hangs before the SSH banner.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  int port() const { return port_; }

  // Waits for a client; true once one is connected.
  bool accept_one(std::chrono::milliseconds timeout);
  // Waits for the connected client's identification line ("SSH-2.0-…"):
  // once it is sent, the client is waiting for the server's.
  bool read_client_banner(std::chrono::milliseconds timeout);

 private:
  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
};

}  // namespace lab
