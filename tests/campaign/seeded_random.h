#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace campaign {

// Draws from std::mt19937_64 with distributions written here: the
// standard library's distributions differ between implementations, so a
// seed would not mean the same runs everywhere.
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}

  // Uniform in [0, bound), bound > 0.
  std::uint64_t below(std::uint64_t bound);
  // Uniform in [low, high].
  std::int64_t between(std::int64_t low, std::int64_t high);
  // Uniform in [0, 1).
  double unit();
  bool chance(double probability) { return unit() < probability; }
  // An index into `weights`, each drawn in proportion to its weight.
  std::size_t weighted(const std::vector<unsigned>& weights);
  // Spread evenly over the powers of two between low and high (low > 0).
  std::uint64_t log_uniform(std::uint64_t low, std::uint64_t high);
  std::uint64_t next() { return engine_(); }

 private:
  std::mt19937_64 engine_;
};

// The seed of run `index` of a campaign seeded with `seed`: every run is
// drawn from its own seed, so one run can be replayed alone.
std::uint64_t run_seed(std::uint64_t campaign_seed, std::uint64_t index);

}  // namespace campaign
