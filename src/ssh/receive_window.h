#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace remote_backup {

// Where every download's window starts, and the least it is: what
// OpenSSH's own client grants a session channel (CHAN_SES_WINDOW_DEFAULT),
// granted at the first read of the data. libssh's own 1,280,000 bytes (its
// WINDOWBASE) last the server 4 ms on loopback: a reader thread put off for
// that long by the scheduler, a busy writer or a short wait, and the server
// waits.
inline constexpr std::uint32_t k_initial_receive_window = 2 * 1024 * 1024;
// The largest window ever granted. OpenSSH's sshd reads a command's output
// into the channel's buffer for as long as that holds less than the window,
// and the buffer is capped at 16 MiB (CHAN_INPUT_MAX): once it nears the
// cap, every further read moves the whole of it. Under half the cap the
// buffer's data and its consumed head never reach it.
inline constexpr std::uint32_t k_largest_receive_window = 8 * 1024 * 1024 - 64 * 1024;

// The window a download needs after a round of `elapsed` in which
// `delivered` bytes arrived, on a link whose round trip is `round_trip`,
// while the server was sending under `window_in_effect` (what was granted a
// round trip before each byte came). When the round carried three quarters
// of that window or more (arrivals come in bursts a round trip apart, and
// the channel renews the window after each sixteenth read), the window is
// what held the link back, and it doubles, as TCP's slow start does.
// Otherwise the link itself is the limit, and the window becomes twice the
// bandwidth-delay product, as TCP's receive-buffer autotuning sizes its
// buffer, so the sender's rate may double before the window holds it back
// again. The window never shrinks and never passes k_largest_receive_window.
std::uint32_t next_receive_window(std::uint32_t current, std::uint32_t window_in_effect,
                                  std::chrono::microseconds round_trip, std::uint64_t delivered,
                                  std::chrono::microseconds elapsed);

// Sizes one channel's receive window from what the channel measures: the
// shortest round trip seen (a request and its reply, taken while nothing
// else was on the way, so queues do not stretch it) and the bytes read in
// each round. A round lasts a round trip, and at least k_shortest_round, so
// a burst read after the reader was held up (a slow write to disk, a busy
// machine) is not taken for the link's rate. A pause longer than a round
// (the wait for a reply, a reader that fell behind) starts a new round
// where data resume.
class ReceiveWindow {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds k_shortest_round{40};

  void add_round_trip(std::chrono::microseconds sample);
  void add_delivery(std::uint64_t bytes, Clock::time_point now);

  std::uint32_t size() const { return size_; }
  std::optional<std::chrono::microseconds> round_trip() const { return round_trip_; }

 private:
  std::chrono::microseconds round_length() const;
  std::uint32_t window_in_effect() const;

  std::uint32_t size_ = k_initial_receive_window;
  // The window during the previous round: a grant takes a round trip to
  // show, so it held the first round trip of this one.
  std::uint32_t size_in_previous_round_ = k_initial_receive_window;
  std::optional<std::chrono::microseconds> round_trip_;
  std::optional<Clock::time_point> last_delivery_;
  Clock::time_point round_start_;
  std::uint64_t delivered_in_round_ = 0;
};

}  // namespace remote_backup
