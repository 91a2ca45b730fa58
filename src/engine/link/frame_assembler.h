#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/frame.h"
#include "engine/link/receive_ring.h"

namespace kt1 {

// Receives what the assembler finds: accepted frames and the bytes it skips or discards.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual void parseinput(const Frame& frame) = 0;
    virtual void skipped(uint8_t byte) = 0;
};

// Cuts the received byte stream into frames. A candidate is accepted when its length fits
// what has arrived, its first three bytes are not all zero and its last byte is the sum of
// the others; otherwise exactly one byte is skipped, so a frame that starts inside a damaged
// one is still found.
class FrameAssembler {
  public:
    void putrx(uint8_t b) { ring_.putrx(b); }

    // Runs the assembler until the ring holds no complete candidate.
    void parsenewin(FrameSink& sink);

    // The input ended: a candidate still short of bytes will never complete. While a whole
    // frame starts later among the unread bytes, the first byte is skipped, as a wrong checksum
    // would have it skipped once the rest came; what can become no frame stays unread.
    void finish(FrameSink& sink);

    // Discards every unread byte, reporting each as skipped.
    void clearrx(FrameSink& sink);

    // Lossless intake of a batch of any size: when the ring holds 31 unread bytes the
    // assembler runs before the next byte goes in, and once more after the last byte.
    void receive(const uint8_t* bytes, size_t n, FrameSink& sink);

    const ReceiveRing& ring() const { return ring_; }
    const Frame& currentFrame() const { return current_; }

  private:
    ReceiveRing ring_;
    Frame current_;
};

}  // namespace kt1
