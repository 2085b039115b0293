#pragma once

#include <libssh/libssh.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ssh/tcp_connection.h"

namespace remote_backup {

// How a dead link (a server powered off, a relay or NAT that dropped the
// connection without the kernel noticing) is found. After `interval`
// without a packet from the server a keepalive that asks for a reply is
// sent, then one more each `interval` while none comes; `interval` after
// the `unanswered_limit`-th, the connection counts as broken. A live server
// answers every keepalive, so a command may stay silent for hours. The
// same bound holds for each of libssh's own blocking steps (key exchange,
// authentication, opening a channel), and TCP keepalive probes the socket.
struct LinkCheck {
  std::chrono::milliseconds interval{std::chrono::seconds(10)};
  int unanswered_limit = 3;

  // The longest silence a broken link goes unnoticed: 40 s by default.
  std::chrono::milliseconds bound() const { return interval * (unanswered_limit + 1); }
};

// Owns one libssh session and the TCP connection under it.
class SshSession {
 public:
  explicit SshSession(LinkCheck link_check = {});
  ~SshSession();
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  // Connects to `host` on `port` and accepts the server only if its host key
  // is recorded in the user's known-hosts file and matches. The user's
  // ssh_config files play no part: they could turn the check off or send the
  // connection elsewhere.
  void connect(const std::string& host, std::int64_t port, const std::string& user);

  // Ends the connection and with it every channel opened on it. Safe to call twice.
  void close();

  ssh_session get() const { return session_.get(); }

  // Waits at most `longest` for packets from the server, which libssh files
  // into the channels' buffers, and keeps checking the link meanwhile.
  // Returns false when the connection is broken (closed, or the server
  // stopped answering); the caller then sees errors from libssh.
  bool await_packets(std::chrono::milliseconds longest);

  // Runs `step`, one of libssh's authentication calls, to its answer and
  // returns it (SSH_AUTH_AGAIN: no answer within the link check's bound).
  // libssh's own wait for that answer outlives a connection gone under it
  // (it goes on polling the descriptor it closed until its timeout), so
  // the call runs non-blocking and the waits between its steps are ours,
  // on the socket, which an interruption shuts down.
  int authenticate(const std::function<int()>& step);

  // The shortest round trip any of the session's channels measured (see
  // SshChannel): each channel's own few samples can all be stretched by a
  // busy server, the session's many rarely are.
  void note_round_trip(std::chrono::microseconds sample);
  std::chrono::microseconds shortest_round_trip() const { return shortest_round_trip_; }

  // The bytes libssh has taken in from the socket so far, whole packets or not.
  std::uint64_t bytes_received() const { return socket_received_.in_bytes; }

  // Throws the error libssh recorded on this session, after `context`.
  [[noreturn]] void fail(std::string_view context) const;
  // The same for a libssh call that returned `status`: a call that gave up
  // waiting (SSH_AGAIN) means the server stopped answering.
  [[noreturn]] void fail(std::string_view context, int status);

 private:
  using Clock = std::chrono::steady_clock;

  void set_option(ssh_options_e option, const void* value, std::string_view name);
  void start_checking_the_link();
  bool heard_from_server();
  Clock::time_point next_keepalive() const;
  bool send_keepalive_or_give_up();
  bool connection_broken() const;
  void give_up_on_the_link();

  LinkCheck link_check_;
  Socket socket_;  // outlives the session that uses it; see connect()
  // What libssh has taken in: bytes off the socket, and whole packets.
  ssh_counter_struct socket_received_{};
  ssh_counter_struct received_{};
  std::unique_ptr<ssh_session_struct, decltype(&ssh_free)> session_;
  bool connected_ = false;
  std::uint64_t packets_seen_ = 0;
  Clock::time_point last_heard_;
  Clock::time_point last_keepalive_;
  int unanswered_ = 0;
  bool link_dead_ = false;
  std::chrono::microseconds shortest_round_trip_ = std::chrono::microseconds::max();
};

}  // namespace remote_backup
