#include "receive_window.h"

#include <algorithm>

namespace remote_backup {

std::uint32_t next_receive_window(std::uint32_t current, std::chrono::microseconds round_trip, std::uint64_t delivered,
                                  std::chrono::microseconds elapsed) {
  if (round_trip.count() <= 0 || elapsed.count() <= 0) return current;
  // In long double: a gigabyte times a round trip of seconds in microseconds
  // overflows nothing, and the result is cut to the cap anyway.
  const long double bandwidth_delay = static_cast<long double>(delivered) *
                                      static_cast<long double>(round_trip.count()) /
                                      static_cast<long double>(elapsed.count());
  const long double wanted =
      std::min({2 * bandwidth_delay, 2.0L * current, static_cast<long double>(k_largest_receive_window)});
  return std::max(current, static_cast<std::uint32_t>(wanted));
}

void ReceiveWindow::add_round_trip(std::chrono::microseconds sample) {
  if (sample.count() > 0 && (!round_trip_ || sample < *round_trip_)) round_trip_ = sample;
}

void ReceiveWindow::add_delivery(std::uint64_t bytes, Clock::time_point now) {
  if (!round_start_) {
    round_start_ = now;
    delivered_in_round_ = 0;
    return;  // what came before the round's start is not timed
  }
  delivered_in_round_ += bytes;
  if (!round_trip_) return;
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - *round_start_);
  if (elapsed < std::max<std::chrono::microseconds>(*round_trip_, k_shortest_round)) return;
  size_ = next_receive_window(size_, *round_trip_, delivered_in_round_, elapsed);
  round_start_ = now;
  delivered_in_round_ = 0;
}

}  // namespace remote_backup
