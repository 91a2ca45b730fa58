#pragma once

#include <chrono>
#include <cstdint>

namespace kt1 {

// A time stamp that was not taken (bytes from a file, or fed without a clock).
inline constexpr int64_t kNoStamp = INT64_MIN;

// The clock a read is stamped with, in microseconds: steady, so that the intervals between
// stamps are real durations whatever happens to the wall clock.
inline int64_t readStampMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace kt1
