#include "engine/capture/frame_blocks.h"

namespace kt1 {

class FrameBlocks::Sink : public StreamSorter::Sink {
  public:
    explicit Sink(FrameBlocks& blocks) : b_(blocks) {}
    void nineBytes(const uint8_t* bytes, size_t n) override { b_.assembler_.receive(bytes, n, b_); }
    void vdcpMessage(const uint8_t* bytes, size_t n) override { unfitBytes(bytes, n, {}); }
    void unfitBytes(const uint8_t* bytes, size_t n, StreamSorter::Unfit) override {
        for (size_t i = 0; i < n; ++i) b_.skipped(bytes[i]);
    }

  private:
    FrameBlocks& b_;
};

void FrameBlocks::setDialect(Dialect dialect, bool automatic) {
    automatic_ = automatic;
    detector_.reset();
    dialect_ = automatic ? detector_.dialect() : dialect;
}

void FrameBlocks::receive(const CaptureBlock& read) {
    hasTime_ = read.hasTime;
    timeUs_ = read.timeUs;
    Sink sink(*this);
    sorter_.feed(read.bytes.data(), read.bytes.size(), sink);
}

void FrameBlocks::finish() {
    Sink sink(*this);
    sorter_.finish(sink);
    assembler_.clearrx(*this);
    flushSkipped();
}

void FrameBlocks::parseinput(const Frame& frame) {
    flushSkipped();
    block_.hasTime = hasTime_;
    block_.timeUs = timeUs_;
    if (automatic_) dialect_ = detector_.observe(frame);
    block_.direction =
        senderIn(dialect_, frame) == Sender::Machine ? Direction::Inbound : Direction::Outbound;
    block_.skipped = false;
    block_.bytes.assign(frame.begin(), frame.end());
    out_(block_);
}

void FrameBlocks::skipped(uint8_t byte) {
    if (skipped_.bytes.empty()) {
        skipped_.hasTime = hasTime_;
        skipped_.timeUs = timeUs_;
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
