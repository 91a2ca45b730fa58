#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace kt1 {

// The end of a run (or of a wait) of so many seconds; without a limit it never comes.
class Deadline {
  public:
    using Clock = std::chrono::steady_clock;
    explicit Deadline(double seconds)
        : seconds_(seconds),
          start_(Clock::now()),
          end_(start_ + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6))) {}
    // Milliseconds to wait at most before looking again; 0 once the time is up.
    int waitMs(int most) const {
        if (seconds_ <= 0) return most;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
        return static_cast<int>(std::clamp<int64_t>(left, 0, most));
    }
    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    // The limit as given; 0 for none.
    double seconds() const { return seconds_; }

  private:
    double seconds_;
    Clock::time_point start_;
    Clock::time_point end_;
};

}  // namespace kt1
