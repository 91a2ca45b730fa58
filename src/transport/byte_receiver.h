#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kt1 {

// Where a link delivers what it read: every byte, in order, as one batch per read.
using ByteReceiver = std::function<void(const uint8_t* bytes, size_t n)>;

}  // namespace kt1
