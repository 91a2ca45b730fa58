#pragma once

#include <cstdint>

namespace kt1::sim {

// Something that happens a fixed number of times per second, on whole microseconds: the n-th
// time is due at the first microsecond not before n / rate seconds. The rate is a fraction
// (30000/1001 for NTSC video), so no rounding error builds up over a long run, and the time
// after the one just taken is always later than it.
class Periodic {
  public:
    Periodic() = default;
    // rateNum / rateDen times per second; a rate of 0 never comes due.
    Periodic(int64_t rateNum, int64_t rateDen) : num_(rateNum), den_(rateDen) {}

    bool active() const { return num_ > 0 && den_ > 0; }
    // When it next comes due; INT64_MAX when it never does.
    int64_t due() const { return active() ? dueAt(count_) : INT64_MAX; }

    // Whether it is due at this time. When it is, every time up to nowUs is taken (a late
    // caller skips the ones it missed rather than catching up in a burst), so due() is then
    // later than nowUs.
    bool take(int64_t nowUs) {
        if (!active() || nowUs < dueAt(count_)) return false;
        // Straight to the right count, then settle any rounding either way.
        const int64_t p = periodScale();
        count_ = nowUs / p * num_ + nowUs % p * num_ / p;
        while (count_ > 0 && dueAt(count_) > nowUs) --count_;
        while (dueAt(count_) <= nowUs) ++count_;
        return true;
    }

  private:
    // One second times the denominator: n times come due at ceil(n * periodScale / num).
    int64_t periodScale() const { return int64_t{1'000'000} * den_; }
    int64_t dueAt(int64_t n) const {
        // Split so that no product leaves 64 bits however long the run.
        const int64_t p = periodScale();
        return n / num_ * p + (n % num_ * p + num_ - 1) / num_;
    }

    int64_t num_ = 0;
    int64_t den_ = 1;
    int64_t count_ = 1;  // the first time is one period after the start
};

}  // namespace kt1::sim
