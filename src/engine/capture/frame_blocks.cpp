#include "engine/capture/frame_blocks.h"

namespace kt1 {

void FrameBlocks::receive(const CaptureBlock& read) {
    ReadStamp stamp;
    if (read.hasTime) stamp.epochMicros = stamp.steadyMicros = read.timeUs;
    assembler_.receive(read.bytes.data(), read.bytes.size(), stamp, *this);
}

void FrameBlocks::finish() {
    assembler_.clearrx(*this);
    flushSkipped();
}

void FrameBlocks::parseinput(const Frame& frame, const FrameTimes& times) {
    flushSkipped();
    block_.hasTime = times.last.epochMicros != kNoStamp;
    block_.timeUs = block_.hasTime ? times.last.epochMicros : 0;
    block_.direction = frame.isReply() ? Direction::Inbound : Direction::Outbound;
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
