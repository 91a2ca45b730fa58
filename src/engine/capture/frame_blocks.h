#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/base/exchange.h"
#include "engine/base/frame_event.h"
#include "engine/base/frame_listener.h"
#include "engine/base/frame_verdict.h"
#include "engine/capture/pcapng.h"
#include "engine/link/exchanges.h"

namespace kt1 {

// One block per frame, for a protocol analyser: every frame the analyser accepts becomes a
// block with its direction (a command goes out, a reply comes in), dated by its first byte,
// and every run of bytes it skips one block marked skipped, dated by its first byte. A frame's
// comment carries what the analyser made of it, so a reader of the file shows the analyser's
// figures and works none out, as "9-pin" and then "key=value" words:
//   every frame:  frame=N last=US bound=US     number, last byte's time, how far off (-1: no bound)
//   a command:    reply=M reply_at=K | reply=none     the frame that answered it, K blocks on
//                 gap=US overrun=US after_nak=US      the controller rules it broke
//   a reply:      request=N time=US deadline=US verdict=late|in_time|unjudged
//   a position:   timecode=jump|repeat|wrong_drop_label advance=FRAMES expected=FRAMES
// A command's block waits until its exchange closes, which tells whether it was answered; a
// reply's until the analyser has judged it.
//
// It hears a session's analyser as a listener: the rules and the timecode are the analyser's
// own verdicts (frameJudged), never worked out again here.
class FrameBlocks final : public FrameListener {
  public:
    explicit FrameBlocks(std::function<void(const CaptureBlock&)> out) : out_(std::move(out)) {}

    // The deadline the session judges replies against, written beside each reply's time.
    void setDeadlineMicros(int64_t micros) { deadline_ = micros; }
    // The analyser had handled this many frames when the file began: they are not in it, so
    // the file numbers its frames from 1 after them and links no reply to one of them.
    void numberAfter(uint64_t handled) { before_ = handled; }

    void frameHandled(const FrameEvent& event) override;
    bool wantsVerdicts() const override { return true; }
    void frameJudged(const FrameEvent& event, const FrameVerdict& verdict) override;
    void exchange(const Exchange& exchange) override;
    void byteSkipped(uint8_t byte, const ByteTime& time) override;
    // The input ended: a command still waiting and bytes still skipped go out. Once.
    void finish() override;

  private:
    void flushSkipped();
    // The held command goes out, answered by the frame numbered `reply` (0: not answered).
    void releaseCommand(uint64_t reply);

    std::function<void(const CaptureBlock&)> out_;
    CaptureBlock block_;  // a reply waiting for its verdict
    bool replyWaits_ = false;
    // What that reply answered, when the command is in the file.
    struct Answer {
        uint64_t command = 0;
        int64_t replyMicros = kNoStamp;
        bool late = false;
        bool judged = false;
    };
    std::optional<Answer> answer_;
    CaptureBlock held_;  // a command whose exchange is still open
    bool holding_ = false;
    uint64_t heldNumber_ = 0;
    CaptureBlock skipped_;
    int64_t deadline_ = ExchangeLayer::kDefaultDeadlineMicros;
    uint64_t before_ = 0;
};

}  // namespace kt1
