#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "campaign/run_plan.h"

namespace campaign {

// What the relay does to the link once its moment comes.
enum class LinkAction {
  reset,  // both sockets closed with a reset (SO_LINGER 0), as a failed link
  fin,    // both sides shut down for writing (a FIN each); what they send after is dropped
  stall,  // nothing forwarded any more, both sockets kept open: a dead link neither kernel sees
  call,   // a callback, the link held meanwhile; then forwarding goes on
};

// A TCP relay on 127.0.0.1 for one connection between the tool and a
// server, which counts the bytes it forwards each way and acts at an exact
// count: a cut after 20,382,461 bytes from the server forwards exactly
// those. A FIN from one side is passed on as a FIN (the other direction
// keeps flowing), a reset as a reset.
class FaultRelay {
 public:
  explicit FaultRelay(int server_port);
  ~FaultRelay();
  FaultRelay(const FaultRelay&) = delete;
  FaultRelay& operator=(const FaultRelay&) = delete;

  int port() const { return port_; }
  // Whether the connection is still relayed (made, and not closed).
  bool connection_open() const { return connection_open_; }
  // The relay's own port on its connection to the server, once made (0 before).
  int server_side_port() const { return server_side_port_; }
  std::uint64_t forwarded(Direction direction) const;

  // Acts once `bytes` have been forwarded in `direction`, or at once if
  // they have; one action per relay.
  void arm(Direction direction, std::uint64_t bytes, LinkAction action, std::function<void()> callback = {});

  struct Acted {
    bool done = false;
    std::uint64_t client_to_server = 0;
    std::uint64_t server_to_client = 0;
    std::chrono::system_clock::time_point at;
  };
  Acted acted() const;

  // Ends a stalled or half-closed link with a reset both ways: the client
  // has gone, and a NAT that forgot the connection answers the server's
  // next packet so. Nothing is relayed, and no action taken, afterwards.
  void release();

 private:
  struct Flow {
    int from = -1;
    int to = -1;
    std::string pending;
    bool source_open = true;
    bool shut = false;
    std::atomic<std::uint64_t> count{0};
  };
  enum class State { forwarding, half_closed, stalled, closed };

  void run();
  void serve(int client, int server);
  bool move(Flow& flow, bool readable, bool writable, std::uint64_t limit);
  void fire(int client, int server);
  void close_both(int client, int server, bool with_reset);
  std::uint64_t limit_for(Direction direction) const;

  int listener_ = -1;
  int server_port_;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  Flow flows_[2];  // indexed by Direction
  State state_ = State::forwarding;
  bool side_ended_[2] = {false, false};  // half closed: client, server

  mutable std::mutex mutex_;
  bool armed_ = false;
  Direction armed_direction_ = Direction::client_to_server;
  std::uint64_t armed_bytes_ = 0;
  LinkAction armed_action_ = LinkAction::call;
  std::function<void()> callback_;
  Acted acted_;
  std::atomic<int> server_side_port_{0};
  std::atomic<bool> connection_open_{false};
  std::atomic<bool> releasing_{false};
  std::atomic<bool> quitting_{false};
  std::thread worker_;
};

}  // namespace campaign
