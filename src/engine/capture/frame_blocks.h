#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/base/read_stamp.h"
#include "engine/capture/pcapng.h"
#include "engine/health/line_health.h"
#include "engine/link/frame_assembler.h"
#include "engine/protocol/status.h"

namespace kt1 {

// Re-cuts recorded reads of the link into one block per frame, for a protocol analyser: every
// frame the assembler accepts becomes a block with its direction (a command goes out, a reply
// comes in), every run of bytes it skips one block marked skipped. The frames are cut exactly
// as the analyser cuts them, by the same assembler, and timed and paired by the same line
// health and exchange rules, so a reader of the file shows the analyser's figures without
// working any out.
//
// A frame's block takes its first byte's time; its comment carries what the analyser knows of
// it (see frameComment's keys below), one "key=value" after another:
//   9-pin frame=N last=US bound=US            number, last byte's time, how far off (-1: no bound)
//   command:  reply=M reply_at=K | reply=none     the frame that answered it, K blocks on
//             gap=US overrun=US after_nak=US      the controller rules it broke
//   reply:    request=N time=US deadline=US verdict=late|in_time|unjudged
//   position: timecode=jump|repeat|wrong_drop_label advance=FRAMES expected=FRAMES
// A command's block waits for the next frame, which tells whether it was answered.
class FrameBlocks : private FrameSink {
  public:
    explicit FrameBlocks(std::function<void(const CaptureBlock&)> out) : out_(std::move(out)) {}

    // The user's reply deadline, as kt1dump --deadline sets it for the analyser.
    void setDeadlineMicros(int64_t micros) { health_.timing().setDeadlineMicros(micros); }

    // A read stamped as the analyser sees it; its blocks are dated on the wall clock at
    // epochUs (the stamp's steady time and epochUs are the same instant).
    void receive(const uint8_t* bytes, size_t n, const ReadStamp& stamp, int64_t epochUs);
    // A recorded block: its time is both clocks, taken as exact.
    void receive(const CaptureBlock& read);
    // The input ended: a command still waiting goes out unanswered and bytes still waiting
    // for the rest of a frame go out as skipped.
    void finish();

  private:
    void parseinput(const Frame& frame) override;
    void skipped(uint8_t byte) override;
    void flushSkipped();
    // The held command goes out, answered by the frame numbered `reply` (0: not answered).
    void releaseCommand(int64_t reply);
    int64_t epochOf(int64_t steady) const;

    std::function<void(const CaptureBlock&)> out_;
    FrameAssembler assembler_;
    LineHealth health_;
    // What the timecode check needs of the machine's status: whether it plays.
    StatusDecoder status_;
    int statusStart_ = 0;
    CaptureBlock block_;
    CaptureBlock held_;  // a command whose answer is not known yet
    bool holding_ = false;
    int64_t heldNumber_ = 0;
    CaptureBlock skipped_;
    bool hasTime_ = false;
    int64_t timeUs_ = 0;
    int64_t epochOffset_ = 0;  // wall clock minus steady clock of the latest read
    int64_t frames_ = 0;
};

}  // namespace kt1
