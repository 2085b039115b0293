#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace remote_backup {

// libssh's own window (its WINDOWBASE): where every channel starts.
inline constexpr std::uint32_t k_initial_receive_window = 1'280'000;
// The largest window ever granted. OpenSSH's sshd reads a command's output
// into the channel's buffer for as long as that holds less than the window,
// and the buffer is capped at 16 MiB (CHAN_INPUT_MAX): once it nears the
// cap, every further read moves the whole of it. Under half the cap the
// buffer's data and its consumed head never reach it.
inline constexpr std::uint32_t k_largest_receive_window = 8 * 1024 * 1024 - 64 * 1024;

// The window a download needs after a round of `elapsed` in which
// `delivered` bytes arrived, on a link whose round trip is `round_trip`:
// twice the bandwidth-delay product, as TCP's receive-buffer autotuning
// sizes its buffer, so the sender's rate may double before the window holds
// it back again. The window only grows, at most doubles per round, and
// never passes k_largest_receive_window.
std::uint32_t next_receive_window(std::uint32_t current, std::chrono::microseconds round_trip, std::uint64_t delivered,
                                  std::chrono::microseconds elapsed);

// Sizes one channel's receive window from what the channel measures: the
// shortest round trip seen (a request and its reply, taken while nothing
// else was on the way, so queues do not stretch it) and the bytes read
// in each round. A round lasts a round trip, and at least
// k_shortest_round, so a burst read after a slow write to disk is not
// taken for the link's rate.
class ReceiveWindow {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds k_shortest_round{10};

  void add_round_trip(std::chrono::microseconds sample);
  void add_delivery(std::uint64_t bytes, Clock::time_point now);

  std::uint32_t size() const { return size_; }
  std::optional<std::chrono::microseconds> round_trip() const { return round_trip_; }

 private:
  std::uint32_t size_ = k_initial_receive_window;
  std::optional<std::chrono::microseconds> round_trip_;
  std::optional<Clock::time_point> round_start_;
  std::uint64_t delivered_in_round_ = 0;
};

}  // namespace remote_backup
