#pragma once

#include <cstdint>

namespace kt1::sim {

// A small seeded generator (splitmix64) whose sequence is the same on every platform, so a
// run started with the same seed repeats exactly.
class Rng {
  public:
    explicit Rng(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform in [low, high].
    int64_t range(int64_t low, int64_t high) {
        return low + static_cast<int64_t>(next() % static_cast<uint64_t>(high - low + 1));
    }
    // True with this probability (0 never, 1 always).
    bool chance(double rate) { return rate > 0 && uniform() < rate; }

  private:
    uint64_t state_;
};

}  // namespace kt1::sim
