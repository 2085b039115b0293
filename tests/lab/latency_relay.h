#pragma once

#include <atomic>
#include <chrono>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace lab {

// A TCP relay on 127.0.0.1 that makes a loopback server look far away: every
// chunk it reads is handed on `one_way_delay` later, in each direction, so a
// connection through it has a round trip of twice that. Chunks keep their
// order and the relay keeps reading while it holds them, so the bandwidth
// stays what the two ends can do; only the delay is added. Serves any number
// of connections, one after the other or at once, until destroyed.
class LatencyRelay {
 public:
  LatencyRelay(int server_port, std::chrono::milliseconds one_way_delay);
  ~LatencyRelay();
  LatencyRelay(const LatencyRelay&) = delete;
  LatencyRelay& operator=(const LatencyRelay&) = delete;

  int port() const { return port_; }

 private:
  class Connection;
  void accept_connections();

  int listener_ = -1;
  int server_port_;
  int port_ = 0;
  std::chrono::milliseconds delay_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex connections_mutex_;
  std::list<std::unique_ptr<Connection>> connections_;
  std::thread acceptor_;
};

}  // namespace lab
