#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/health/stamp.h"
#include "engine/link/frame.h"

namespace kt1 {

// Merges what two plain serial receivers read, one on each wire pair of a link (the
// controller's transmit and the machine's transmit), into one stream in which every frame
// stands whole, in the order the frames completed. Each side is cut into frames on its own;
// a byte that cannot start a frame is passed on alone (the analyser skips it). A frame is
// handed on as its first byte, stamped when that byte was read, and the rest, stamped when
// the last byte was read, so reply times measure from a command's end to a reply's start.
class TapMerger {
  public:
    class Sink {
      public:
        virtual ~Sink() = default;
        virtual void deliver(const uint8_t* bytes, size_t n, int64_t stampMicros) = 0;
    };

    explicit TapMerger(Sink& sink) : sink_(sink) {}

    // Bytes read by receiver `side` (0 or 1) at `stampMicros`.
    void receive(int side, const uint8_t* bytes, size_t n, int64_t stampMicros);

  private:
    struct Side {
        std::array<uint8_t, kMaxFrameLength> bytes{};
        int length = 0;
        int64_t firstStamp = kNoStamp;
    };
    void cut(Side& side, int64_t stampMicros);

    Sink& sink_;
    std::array<Side, 2> sides_{};
};

}  // namespace kt1
