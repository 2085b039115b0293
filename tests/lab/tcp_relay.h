#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace lab {

// A TCP relay on 127.0.0.1 between the tool and a server: it forwards one
// connection both ways until told to cut it, which closes both sides at
// once, as a network failure would, or to stall it, which stops forwarding
// but keeps both sockets open, as a dead link that the kernels on both
// ends do not notice (a NAT that dropped its state, a server powered off).
class TcpRelay {
 public:
  explicit TcpRelay(int server_port);
  ~TcpRelay();
  TcpRelay(const TcpRelay&) = delete;
  TcpRelay& operator=(const TcpRelay&) = delete;

  int port() const { return port_; }
  void cut();
  void stall();
  // Stall or cut once `delivered` holds and no socket of the relayed
  // connection, on either side of the relay, has bytes queued; checked
  // after the relay has passed on all it read (at least every 10 ms
  // meanwhile): what a peer sent before the call, still on its way, gets
  // through first.
  void stall_once(std::function<bool()> delivered);
  void cut_once(std::function<bool()> delivered);

 private:
  void forward();
  void act_once(char action, std::function<bool()> delivered);

  int listener_ = -1;
  int server_port_;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> cut_{false};
  std::atomic<bool> stalled_{false};
  std::mutex mutex_;
  std::function<bool()> delivered_;
  char action_ = 0;  // what to do once delivered_ holds: 's' stall, 'x' cut
  std::thread worker_;
};

}  // namespace lab
