// random: the one seeded generator of the tests and the benchmarks (splitmix64): the same
// sequence for a seed on every platform, so a generated input can be made again by its seed.
// Needs nothing but the standard library.
#ifndef FILE8B_TESTUTIL_RANDOM_HPP_
#define FILE8B_TESTUTIL_RANDOM_HPP_

#include <cstdint>

namespace testutil {

class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t state_;
};

}  // namespace testutil

#endif  // FILE8B_TESTUTIL_RANDOM_HPP_
