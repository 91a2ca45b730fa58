#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/base/frame.h"
#include "engine/base/frame_event.h"
#include "engine/base/read_stamp.h"
#include "engine/link/receive_ring.h"

namespace kt1 {

// When an accepted frame's bytes came, from the reads that carried them.
struct FrameTimes {
    ByteTime first;
    ByteTime last;
    int64_t gapMicros = 0;  // the longest silence between two of its bytes
    StampPrecision precision{};
};

// Receives what the assembler finds: accepted frames and the bytes it skips or discards.
class FrameSink {
  public:
    virtual ~FrameSink() = default;
    virtual void parseinput(const Frame& frame, const FrameTimes& times) = 0;
    virtual void skipped(uint8_t byte, const ByteTime& time) = 0;
};

// Cuts the received byte stream into frames. A candidate is accepted when its length fits
// what has arrived, its first three bytes are not all zero and its last byte is the sum of
// the others; otherwise exactly one byte is skipped, so a frame that starts inside a damaged
// one is still found.
//
// Every byte keeps the read it came in: a frame split over reads, or bytes held while the
// assembler finds its way after a damaged frame, are timed by their own reads, never by the
// read that completed the frame.
class FrameAssembler {
  public:
    // One byte without a time.
    void putrx(uint8_t b);

    // Runs the assembler until the ring holds no complete candidate.
    void parsenewin(FrameSink& sink);

    // The input ended: a candidate still short of bytes will never complete. While a whole
    // frame starts later among the unread bytes, the first byte is skipped, as a wrong checksum
    // would have it skipped once the rest came; what can become no frame stays unread.
    void finish(FrameSink& sink);

    // Discards every unread byte, reporting each as skipped.
    void clearrx(FrameSink& sink);

    // Lossless intake of a read of any size: when the ring holds 31 unread bytes the
    // assembler runs before the next byte goes in, and once more after the last byte. The
    // read is stamped `stamp`; `after` more bytes of the same read follow its last (a tap's
    // frame handed on in the middle of its read).
    void receive(const uint8_t* bytes, size_t n, const ReadStamp& stamp, FrameSink& sink,
                 int64_t after = 0);

    const ReceiveRing& ring() const { return ring_; }
    const Frame& currentFrame() const { return current_; }

  private:
    // A run of received bytes from one read: [previous run's end, end) in the count of bytes
    // received, with `after` bytes of the read behind its last.
    struct Run {
        uint64_t end = 0;
        int64_t after = 0;
        ReadStamp stamp;
    };
    void addRun(size_t n, const ReadStamp& stamp, int64_t after);
    // The run holding the byte at this count.
    const Run& runOf(uint64_t at) const;
    ByteTime timeOf(uint64_t at) const;
    FrameTimes timesOf(int length) const;

    ReceiveRing ring_;
    Frame current_;
    // Enough runs for every unread byte of the ring (each run holds one byte at least).
    static constexpr size_t kRuns = 64;
    std::array<Run, kRuns> runs_{};
    size_t newest_ = 0;
    uint64_t received_ = 0;
    uint64_t consumed_ = 0;
};

}  // namespace kt1
