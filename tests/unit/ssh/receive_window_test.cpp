// The receive window's sizing: one round's step in a table, then whole
// downloads over modelled links, from a fast short one to a long thin one.

#include "ssh/receive_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace remote_backup {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
constexpr std::uint32_t k_initial = k_initial_receive_window;
constexpr std::uint32_t k_cap = k_largest_receive_window;

struct WindowStep {
  const char* link;
  std::uint32_t current;
  std::uint32_t in_effect;
  microseconds round_trip;
  std::uint64_t delivered;
  microseconds elapsed;
  std::uint32_t expected;
};

class NextReceiveWindow : public ::testing::TestWithParam<WindowStep> {};

TEST_P(NextReceiveWindow, DoublesWhileTheWindowHoldsTheLinkThenFollowsTheBandwidthDelayProduct) {
  const WindowStep& step = GetParam();
  EXPECT_EQ(next_receive_window(step.current, step.in_effect, step.round_trip, step.delivered, step.elapsed),
            step.expected)
      << step.link;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NextReceiveWindow,
    ::testing::Values(WindowStep{"loopback at 300 MB/s needs 120 kB: the initial window stays", k_initial, k_initial,
                                 microseconds(200), 30'000'000, milliseconds(100), k_initial},
                      WindowStep{"50 ms carrying the whole window: it doubles", k_initial, k_initial, milliseconds(50),
                                 k_initial, milliseconds(50), 2 * k_initial},
                      WindowStep{"carrying three quarters of it: still held by the window", 3'000'000, 2'000'000,
                                 milliseconds(50), 1'500'000, milliseconds(50), 6'000'000},
                      WindowStep{"carrying less: the link's limit, twice its product", 3'000'000, 2'000'000,
                                 milliseconds(50), 1'400'000, milliseconds(50), 3'000'000},
                      WindowStep{"the grant of the last round not yet arrived: the window it doubled still held",
                                 2'000'000, 1'000'000, milliseconds(50), 1'000'000, milliseconds(50), 4'000'000},
                      WindowStep{"100 ms at 20 MB/s needs 2 MB: twice that", 3'000'000, 3'000'000, milliseconds(100),
                                 2'000'000, milliseconds(100), 4'000'000},
                      WindowStep{"twice the product already granted: unchanged", 5'000'000, 5'000'000,
                                 milliseconds(100), 2'000'000, milliseconds(100), 5'000'000},
                      WindowStep{"200 ms held by the window: the cap", 6'000'000, 6'000'000, milliseconds(200),
                                 6'000'000, milliseconds(200), k_cap},
                      WindowStep{"at the cap it stays", k_cap, k_cap, milliseconds(200), k_cap, milliseconds(200),
                                 k_cap},
                      WindowStep{"a slower round than before (a slow disk): it never shrinks", 4'000'000, 4'000'000,
                                 milliseconds(50), 500'000, milliseconds(50), 4'000'000},
                      WindowStep{"a reader that fell behind for a second: no growth", k_initial, k_initial,
                                 milliseconds(100), 1'000'000, milliseconds(1000), k_initial},
                      WindowStep{"gigabytes over a long round, in long double: the cap", k_cap, k_cap,
                                 milliseconds(10'000), 5'000'000'000, milliseconds(10'000), k_cap},
                      WindowStep{"no round trip known: unchanged", k_initial, k_initial, microseconds(0), 10'000'000,
                                 milliseconds(10), k_initial},
                      WindowStep{"no time elapsed: unchanged", k_initial, k_initial, milliseconds(50), 10'000'000,
                                 microseconds(0), k_initial}));

// A link that carries at most `bytes_per_second` with `round_trip`, read by
// a client that keeps up: each read brings what the window granted a round
// trip earlier or the bandwidth allows, whichever is less.
struct ModelledLink {
  const char* name;
  microseconds round_trip;
  std::uint64_t bytes_per_second;
  std::uint32_t expected;
};

class ReceiveWindowOverALink : public ::testing::TestWithParam<ModelledLink> {};

TEST_P(ReceiveWindowOverALink, GrowsOnlyAsFarAsTheLinkNeeds) {
  const ModelledLink& link = GetParam();
  ReceiveWindow window;
  window.add_round_trip(link.round_trip * 3);  // a reply delayed by the server
  window.add_round_trip(link.round_trip);
  constexpr int k_reads_per_round = 8;
  const microseconds round = std::max<microseconds>(link.round_trip, ReceiveWindow::k_shortest_round);
  const microseconds between_reads = round / k_reads_per_round;
  const auto reads_per_round_trip =
      static_cast<std::size_t>(std::max<microseconds::rep>(1, link.round_trip / between_reads));
  std::vector<std::uint32_t> granted(reads_per_round_trip, window.size());
  ReceiveWindow::Clock::time_point now{};
  window.add_delivery(1, now);
  now -= between_reads / 2;  // reads between the rounds' ends
  for (std::size_t read = 0; read < 100 * k_reads_per_round; ++read) {
    const std::uint64_t window_allows =
        std::uint64_t{granted[read % reads_per_round_trip]} * between_reads.count() / link.round_trip.count();
    const std::uint64_t link_allows = link.bytes_per_second * between_reads.count() / 1'000'000;
    window.add_delivery(std::min(window_allows, link_allows), now += between_reads);
    granted[read % reads_per_round_trip] = window.size();
  }
  EXPECT_EQ(window.size(), link.expected) << link.name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReceiveWindowOverALink,
    ::testing::Values(ModelledLink{"loopback", microseconds(100), 1'000'000'000, k_initial},
                      ModelledLink{"a LAN at 1 ms and 100 MB/s", milliseconds(1), 100'000'000, k_initial},
                      // Loopback as it looks when a busy server answers 25 times late:
                      // twice the stretched product, far under the cap.
                      ModelledLink{"5 ms at 300 MB/s", milliseconds(5), 300'000'000, 3'000'000},
                      // The initial window is twice what 1 MB in flight needs; 2 MB
                      // need twice that.
                      ModelledLink{"50 ms at 20 MB/s, 1 MB in flight", milliseconds(50), 20'000'000, k_initial},
                      ModelledLink{"20 ms at 100 MB/s, 2 MB in flight", milliseconds(20), 100'000'000, 2 * k_initial},
                      ModelledLink{"200 ms at 5 MB/s, 1 MB in flight", milliseconds(200), 5'000'000, k_initial},
                      // 5 MB in flight need twice that, past the cap.
                      ModelledLink{"100 ms at 50 MB/s, 5 MB in flight", milliseconds(100), 50'000'000, k_cap},
                      ModelledLink{"50 ms at 1 GB/s", milliseconds(50), 1'000'000'000, k_cap},
                      ModelledLink{"200 ms at 30 MB/s", milliseconds(200), 30'000'000, k_cap}));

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

TEST(ReceiveWindow, TheWaitForTheDataIsNoRound) {
  ReceiveWindow window;
  window.add_round_trip(milliseconds(50));
  ReceiveWindow::Clock::time_point now{};
  // The file's header, then, a round trip after the answer, its data, a
  // window's worth each round trip: timed from the header, the first round
  // would carry a fraction of the window and not grow it.
  window.add_delivery(40, now);
  window.add_delivery(k_initial / 4, now += milliseconds(51));
  for (int read = 0; read < 4; ++read) window.add_delivery(k_initial / 4, now += microseconds(12'500));
  EXPECT_EQ(window.size(), 2 * k_initial);
}

TEST(ReceiveWindow, KeepsTheShortestRoundTripAndWaitsForOneBeforeGrowing) {
  ReceiveWindow window;
  ReceiveWindow::Clock::time_point now{};
  window.add_delivery(1, now);
  window.add_delivery(10'000'000, now += milliseconds(100));
  EXPECT_EQ(window.size(), k_initial);
  EXPECT_FALSE(window.round_trip());
  window.add_round_trip(milliseconds(80));
  window.add_round_trip(milliseconds(50));
  window.add_round_trip(milliseconds(70));
  window.add_round_trip(microseconds(0));
  EXPECT_EQ(window.round_trip(), milliseconds(50));
}

}  // namespace
}  // namespace remote_backup
