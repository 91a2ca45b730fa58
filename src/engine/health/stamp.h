#pragma once

#include <cstdint>

namespace kt1 {

// A time stamp that was not taken (bytes from a file, or fed without a clock).
inline constexpr int64_t kNoStamp = INT64_MIN;

}  // namespace kt1
