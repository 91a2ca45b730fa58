#include "engine/capture/frame_blocks.h"

namespace kt1 {

void FrameBlocks::receive(const CaptureBlock& read) {
    hasTime_ = read.hasTime;
    timeUs_ = read.timeUs;
    assembler_.receive(read.bytes.data(), read.bytes.size(), *this);
}

void FrameBlocks::finish() {
    assembler_.clearrx(*this);
    flushSkipped();
}

void FrameBlocks::parseinput(const Frame& frame) {
    flushSkipped();
    block_.hasTime = hasTime_;
    block_.timeUs = timeUs_;
    block_.direction = frame.isReply() ? Direction::Inbound : Direction::Outbound;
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
