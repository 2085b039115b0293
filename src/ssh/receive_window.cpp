#include "ssh/receive_window.h"

#include <algorithm>

namespace remote_backup {

std::uint32_t next_receive_window(std::uint32_t current, std::uint32_t window_in_effect,
                                  std::chrono::microseconds round_trip, std::uint64_t delivered,
                                  std::chrono::microseconds elapsed) {
  if (round_trip.count() <= 0 || elapsed.count() <= 0) return current;
  // In long double: gigabytes times a round trip in microseconds overflow
  // nothing, and the result is cut to the cap anyway.
  const long double bandwidth_delay = static_cast<long double>(delivered) *
                                      static_cast<long double>(round_trip.count()) /
                                      static_cast<long double>(elapsed.count());
  const bool held_by_window = 4 * bandwidth_delay >= 3.0L * window_in_effect;
  const long double wanted = held_by_window ? 2.0L * current : 2 * bandwidth_delay;
  return std::max(current,
                  static_cast<std::uint32_t>(std::min(wanted, static_cast<long double>(k_largest_receive_window))));
}

void ReceiveWindow::add_round_trip(std::chrono::microseconds sample) {
  if (sample.count() > 0 && (!round_trip_ || sample < *round_trip_)) round_trip_ = sample;
}

std::chrono::microseconds ReceiveWindow::round_length() const {
  return std::max<std::chrono::microseconds>(*round_trip_, k_shortest_round);
}

// Over a round, the previous round's window held for the first round trip
// and this one's after it: on a long link the previous round's, on a short
// one mostly this one's.
std::uint32_t ReceiveWindow::window_in_effect() const {
  const long double previous_share = static_cast<long double>(round_trip_->count()) / round_length().count();
  return static_cast<std::uint32_t>(previous_share * size_in_previous_round_ + (1 - previous_share) * size_);
}

void ReceiveWindow::add_delivery(std::uint64_t bytes, Clock::time_point now) {
  // Without a round trip there are no rounds, and nothing to size.
  if (!round_trip_) return;
  const std::chrono::microseconds round = round_length();
  const bool after_a_pause = !last_delivery_ || now - *last_delivery_ > round;
  last_delivery_ = now;
  if (after_a_pause) {
    round_start_ = now;  // what came in this read has no time of its own
    delivered_in_round_ = 0;
    return;
  }
  // Rounds follow each other without gaps, and a read counts in the round
  // it comes in: data come in bursts a round trip apart, and a round that
  // ran on to the next burst would hold one and a bit.
  if (now - round_start_ >= round) {
    const std::uint32_t next = next_receive_window(size_, window_in_effect(), *round_trip_, delivered_in_round_, round);
    size_in_previous_round_ = size_;
    size_ = next;
    round_start_ += round;
    delivered_in_round_ = 0;
  }
  delivered_in_round_ += bytes;
}

}  // namespace remote_backup
