// The receive window's sizing: one round's step in a table, then whole
// downloads over modelled links, from a fast short one to a long thin one.

#include "receive_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace remote_backup {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
constexpr std::uint32_t k_initial = k_initial_receive_window;
constexpr std::uint32_t k_cap = k_largest_receive_window;

// One call of next_receive_window(). The expected values follow 2 * delivered * round_trip /
// elapsed, held between `current` below and the lesser of 2 * current and k_cap above.
struct WindowStep {
  const char* link;
  std::uint32_t current;
  microseconds round_trip;
  // Bytes that arrived during `elapsed`. 64 bits wide, since one row delivers 5,000,000,000, more
  // than 32 bits can hold.
  std::uint64_t delivered;
  microseconds elapsed;
  std::uint32_t expected;
};

class NextReceiveWindow : public ::testing::TestWithParam<WindowStep> {};

TEST_P(NextReceiveWindow, IsTwiceTheBandwidthDelayProductWithinItsBounds) {
  const WindowStep& step = GetParam();
  // The row's text is printed on failure, since the numbers alone do not say which rule broke.
  EXPECT_EQ(next_receive_window(step.current, step.round_trip, step.delivered, step.elapsed), step.expected)
      << step.link;
}

// The first row works out as 2 * 30,000,000 * 200 us / 100,000 us = 120,000, below the initial
// window, which therefore stays. In the third, 2 * 2,000,000 * 100 ms / 100 ms = 4,000,000 lies
// under the doubling limit of 6,000,000 and is taken as it is. The last two rows have no round
// trip or no elapsed time to reckon with, and must leave the window alone.
INSTANTIATE_TEST_SUITE_P(
    Table, NextReceiveWindow,
    ::testing::Values(WindowStep{"loopback at 300 MB/s needs 120 kB: the initial window stays", k_initial,
                                 microseconds(200), 30'000'000, milliseconds(100), k_initial},
                      WindowStep{"50 ms held by the window: it doubles", k_initial, milliseconds(50), k_initial,
                                 milliseconds(50), 2 * k_initial},
                      WindowStep{"100 ms at 20 MB/s needs 2 MB: twice that", 3'000'000, milliseconds(100), 2'000'000,
                                 milliseconds(100), 4'000'000},
                      WindowStep{"a rate beyond the window (a short round trip measured): at most double", k_initial,
                                 milliseconds(50), 10'000'000, milliseconds(50), 2 * k_initial},
                      WindowStep{"200 ms held by the window: the cap", 6'000'000, milliseconds(200), 6'000'000,
                                 milliseconds(200), k_cap},
                      WindowStep{"at the cap it stays", k_cap, milliseconds(200), k_cap, milliseconds(200), k_cap},
                      WindowStep{"a slower round than before (a slow disk): it never shrinks", 4'000'000,
                                 milliseconds(50), 500'000, milliseconds(50), 4'000'000},
                      WindowStep{"a reader that fell behind for a second: no growth", k_initial, milliseconds(100),
                                 1'000'000, milliseconds(1000), k_initial},
                      WindowStep{"gigabytes over a long round in long double: the cap", k_cap, milliseconds(10'000),
                                 5'000'000'000, milliseconds(10'000), k_cap},
                      WindowStep{"no round trip known: unchanged", k_initial, microseconds(0), 10'000'000,
                                 milliseconds(10), k_initial},
                      WindowStep{"no time elapsed: unchanged", k_initial, milliseconds(50), 10'000'000, microseconds(0),
                                 k_initial}));

// A link that carries at most `bandwidth` bytes a second with `round_trip`,
// read by a client that keeps up: each round delivers what the window or
// the bandwidth allows, whichever is less.
struct ModelledLink {
  const char* name;
  microseconds round_trip;
  std::uint64_t bytes_per_second;
  // The window it settles at: twice bandwidth times round trip, within k_initial and k_cap. 20 ms
  // at 100 MB/s gives 2 * 2,000,000 = 4,000,000; 200 ms at 30 MB/s would give 12,000,000 and ends
  // at the cap.
  std::uint32_t expected;
};

class ReceiveWindowOverALink : public ::testing::TestWithParam<ModelledLink> {};

// While the window is the tighter limit, a round delivers all of it and it can double. Once the
// link is the limit, the delivered amount stops rising and so must the window. At 20 ms and 100
// MB/s each round then brings 2,000,000 bytes and the window rests at 4,000,000.
TEST_P(ReceiveWindowOverALink, GrowsOnlyAsFarAsTheLinkNeeds) {
  const ModelledLink& link = GetParam();
  ReceiveWindow window;
  // Were this sample kept in place of the shorter one below, the window would aim at three times
  // what the link needs.
  window.add_round_trip(link.round_trip * 3);  // a reply delayed by the server
  window.add_round_trip(link.round_trip);
  // On a very fast link a round trip is too short to measure a rate over, so a round lasts at
  // least k_shortest_round.
  const microseconds round = std::max<microseconds>(link.round_trip, ReceiveWindow::k_shortest_round);
  ReceiveWindow::Clock::time_point now{};
  // Gives the first modelled round a start time to be measured from; its one byte hardly counts.
  window.add_delivery(1, now);
  // Far more rounds than the doublings up to the cap take, so the loop also shows that the window
  // stays where it settled.
  for (int step = 0; step < 100; ++step) {
    // A round longer than the round trip lets several windows through: with ten round trips to a
    // round, ten windows. The product is taken in 64 bits, as size times microseconds would
    // overflow 32.
    const std::uint64_t window_allows = std::uint64_t{window.size()} * round.count() / link.round_trip.count();
    const std::uint64_t link_allows = link.bytes_per_second * round.count() / 1'000'000;
    window.add_delivery(std::min(window_allows, link_allows), now += round);
  }
  EXPECT_EQ(window.size(), link.expected) << link.name;
}

INSTANTIATE_TEST_SUITE_P(Table, ReceiveWindowOverALink,
                         ::testing::Values(ModelledLink{"loopback", microseconds(100), 1'000'000'000, k_initial},
                                           ModelledLink{"a LAN at 1 ms and 100 MB/s", milliseconds(1), 100'000'000,
                                                        k_initial},
                                           ModelledLink{"20 ms at 100 MB/s", milliseconds(20), 100'000'000, 4'000'000},
                                           ModelledLink{"50 ms at 20 MB/s", milliseconds(50), 20'000'000, 2'000'000},
                                           ModelledLink{"50 ms at 1 GB/s", milliseconds(50), 1'000'000'000, k_cap},
                                           ModelledLink{"200 ms at 30 MB/s", milliseconds(200), 30'000'000, k_cap}));

// 1,000,000 bytes every 100 us look like 10 GB/s, which would call for 2 * 1,000,000 = 2,000,000
// bytes. The true 300 MB/s need only 2 * 30,000 = 60,000, so the window must not move.
TEST(ReceiveWindow, BurstsShorterThanARoundDoNotCountAsTheLinksRate) {
  ReceiveWindow window;
  window.add_round_trip(microseconds(100));
  ReceiveWindow::Clock::time_point now{};
  window.add_delivery(1, now);
  // After a slow write to disk, 8 MB that waited in the socket come in
  // reads a round trip apart, then the link's 300 MB/s resume.
  for (int read = 0; read < 8; ++read) window.add_delivery(1'000'000, now += microseconds(100));
  for (int read = 0; read < 100; ++read) window.add_delivery(300'000, now += milliseconds(1));
  EXPECT_EQ(window.size(), k_initial);
}

TEST(ReceiveWindow, KeepsTheShortestRoundTripAndWaitsForOneBeforeGrowing) {
  ReceiveWindow window;
  ReceiveWindow::Clock::time_point now{};
  window.add_delivery(1, now);
  // A high rate, but with no round trip known there is no bandwidth-delay product to size the
  // window by.
  window.add_delivery(10'000'000, now += milliseconds(100));
  EXPECT_EQ(window.size(), k_initial);
  EXPECT_FALSE(window.round_trip());
  window.add_round_trip(milliseconds(80));
  window.add_round_trip(milliseconds(50));
  window.add_round_trip(milliseconds(70));
  // A zero sample must be ignored; taken as the shortest, it would replace the 50 ms and stop all
  // growth.
  window.add_round_trip(microseconds(0));
  EXPECT_EQ(window.round_trip(), milliseconds(50));
}

}  // namespace
}  // namespace remote_backup
