#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/base/read_stamp.h"

namespace kt1 {

// Where a link delivers what it read: every byte, in order, as one batch per read.
using ByteReceiver = std::function<void(const uint8_t* bytes, size_t n)>;

// Where a link read on a thread of its own delivers: every byte, in order, one batch per read
// with the stamp taken when that read returned.
using StampedReceiver = std::function<void(const uint8_t* bytes, size_t n, const ReadStamp& stamp)>;

}  // namespace kt1
