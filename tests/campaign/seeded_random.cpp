#include "campaign/seeded_random.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace campaign {

std::uint64_t SeededRandom::below(std::uint64_t bound) {
  // Rejects the top, uneven part of the engine's range.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  std::uint64_t value = engine_();
  while (value >= limit) value = engine_();
  return value % bound;
}

std::int64_t SeededRandom::between(std::int64_t low, std::int64_t high) {
  return low + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(high - low) + 1));
}

double SeededRandom::unit() {
  return static_cast<double>(engine_() >> 11) * 0x1.0p-53;  // the top 53 bits
}

std::size_t SeededRandom::weighted(const std::vector<unsigned>& weights) {
  std::uint64_t left = below(std::accumulate(weights.begin(), weights.end(), std::uint64_t{0}));
  for (std::size_t index = 0;; ++index) {
    if (left < weights[index]) return index;
    left -= weights[index];
  }
}

std::uint64_t SeededRandom::log_uniform(std::uint64_t low, std::uint64_t high) {
  // A power of two's range drawn uniformly, then a value in it: integer
  // steps only, so no libm rounding changes a draw.
  const int first = std::bit_width(low) - 1;
  const int last = std::bit_width(high) - 1;
  const int power = static_cast<int>(between(first, last));
  const std::uint64_t value = (std::uint64_t{1} << power) + below(std::uint64_t{1} << power);
  return std::clamp(value, low, high);
}

std::uint64_t run_seed(std::uint64_t campaign_seed, std::uint64_t index) {
  // SplitMix64 over the pair: neighbouring runs get unrelated seeds.
  std::uint64_t z = campaign_seed * 0x9e3779b97f4a7c15ULL + index + 0x632be59bd9b4e019ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace campaign
