#pragma once

#include <functional>

#include "engine/capture/pcapng.h"
#include "engine/link/frame_assembler.h"

namespace kt1 {

// Re-cuts recorded reads of the link into one block per frame, for a protocol analyser: every
// frame the assembler accepts becomes a block with its direction (a command goes out, a reply
// comes in), every run of bytes it skips one block marked skipped. A frame's block takes the
// time of its last byte, a run of skipped bytes the time of its first. The frames are cut exactly
// as the analyser cuts them, by the same assembler.
class FrameBlocks : private FrameSink {
  public:
    explicit FrameBlocks(std::function<void(const CaptureBlock&)> out) : out_(std::move(out)) {}

    void receive(const CaptureBlock& read);
    // The input ended: bytes still waiting for the rest of a frame go out as skipped.
    void finish();

  private:
    void parseinput(const Frame& frame, const FrameTimes& times) override;
    void skipped(uint8_t byte, const ByteTime& time) override;
    void flushSkipped();

    std::function<void(const CaptureBlock&)> out_;
    FrameAssembler assembler_;
    CaptureBlock block_;
    CaptureBlock skipped_;
};

}  // namespace kt1
