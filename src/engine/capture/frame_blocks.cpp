#include "engine/capture/frame_blocks.h"

namespace kt1 {

class FrameBlocks::Sink : public StreamSorter::Sink {
  public:
    Sink(FrameBlocks& blocks, const ReadStamp& stamp) : b_(blocks), stamp_(stamp) {}
    void nineBytes(const uint8_t* bytes, size_t n, size_t after) override {
        b_.assembler_.receive(bytes, n, stamp_, b_, static_cast<int64_t>(after));
    }
    void vdcpMessage(const uint8_t* bytes, size_t n, size_t after) override {
        unfitBytes(bytes, n, after, {});
    }
    void unfitBytes(const uint8_t* bytes, size_t n, size_t after, StreamSorter::Unfit) override {
        for (size_t i = 0; i < n; ++i)
            b_.skipped(bytes[i], byteTimeOf(stamp_, static_cast<int64_t>(after + n - 1 - i)));
    }

  private:
    FrameBlocks& b_;
    const ReadStamp& stamp_;
};

void FrameBlocks::setDialect(Dialect dialect, bool automatic) {
    automatic_ = automatic;
    detector_.reset();
    dialect_ = automatic ? detector_.dialect() : dialect;
}

void FrameBlocks::receive(const CaptureBlock& read) {
    ReadStamp stamp;
    if (read.hasTime) stamp.epochMicros = stamp.steadyMicros = read.timeUs;
    Sink sink(*this, stamp);
    sorter_.feed(read.bytes.data(), read.bytes.size(), sink);
}

void FrameBlocks::finish() {
    const ReadStamp none;
    Sink sink(*this, none);
    sorter_.finish(sink);
    assembler_.clearrx(*this);
    flushSkipped();
}

void FrameBlocks::parseinput(const Frame& frame, const FrameTimes& times) {
    flushSkipped();
    block_.hasTime = times.last.epochMicros != kNoStamp;
    block_.timeUs = block_.hasTime ? times.last.epochMicros : 0;
    if (automatic_) dialect_ = detector_.observe(frame);
    block_.direction =
        senderIn(dialect_, frame) == Sender::Machine ? Direction::Inbound : Direction::Outbound;
    block_.skipped = false;
    block_.bytes.assign(frame.begin(), frame.end());
    out_(block_);
}

void FrameBlocks::skipped(uint8_t byte, const ByteTime& time) {
    if (skipped_.bytes.empty()) {
        skipped_.hasTime = time.epochMicros != kNoStamp;
        skipped_.timeUs = skipped_.hasTime ? time.epochMicros : 0;
        skipped_.skipped = true;
    }
    skipped_.bytes.push_back(byte);
}

void FrameBlocks::flushSkipped() {
    if (skipped_.bytes.empty()) return;
    out_(skipped_);
    skipped_.bytes.clear();
}

}  // namespace kt1
