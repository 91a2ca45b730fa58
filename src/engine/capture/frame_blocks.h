#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/base/exchange.h"
#include "engine/base/frame_event.h"
#include "engine/base/frame_listener.h"
#include "engine/capture/pcapng.h"
#include "engine/health/controller_rules.h"
#include "engine/health/timecode_continuity.h"
#include "engine/link/exchanges.h"
#include "engine/link/frame_assembler.h"
#include "engine/protocol/status.h"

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
// A command's block waits until its exchange closes, which tells whether it was answered.
//
// It hears a session's analyser as a listener, or cuts recorded reads itself (receive) with
// the analyser's assembler and exchange layer.
class FrameBlocks final : public FrameListener, private FrameSink {
  public:
    explicit FrameBlocks(std::function<void(const CaptureBlock&)> out) : out_(std::move(out)) {}

    // The deadline the session judges replies against, and whether the user set it: the
    // controller rules weigh a command against it as the analyser does.
    void setDeadlineMicros(int64_t micros, bool asked);
    // The analyser had handled this many frames when the file began: they are not in it, so
    // the file numbers its frames from 1 after them and links no reply to one of them.
    void numberAfter(uint64_t handled) { before_ = handled; }

    // A recorded block: its time is both clocks, taken as exact.
    void receive(const CaptureBlock& read);

    void frameHandled(const FrameEvent& event) override;
    void exchange(const Exchange& exchange) override;
    void byteSkipped(uint8_t byte, const ByteTime& time) override;
    void reset() override;
    // The input ended: a command still waiting and bytes still skipped go out. Once.
    void finish() override;

  private:
    void parseinput(const Frame& frame, const FrameTimes& times) override;
    void skipped(uint8_t byte, const ByteTime& time) override;
    void flushSkipped();
    // The held command goes out, answered by the frame numbered `reply` (0: not answered).
    void releaseCommand(uint64_t reply);
    void healthNotes(const FrameEvent& event, std::string& comment);

    std::function<void(const CaptureBlock&)> out_;
    CaptureBlock block_;
    CaptureBlock held_;  // a command whose exchange is still open
    bool holding_ = false;
    uint64_t heldNumber_ = 0;
    CaptureBlock skipped_;
    // The analyser's health rules that no event carries, fed as its health step feeds them.
    ControllerRules rules_;
    TimecodeContinuity continuity_;
    StatusDecoder status_;
    int statusStart_ = 0;
    std::optional<Exchange> unanswered_;  // the NoReply a command has just closed
    int64_t deadline_ = ExchangeLayer::kDefaultDeadlineMicros;
    bool deadlineAsked_ = false;
    // Cutting recorded reads without a session.
    FrameAssembler assembler_;
    ExchangeLayer exchanges_;
    uint64_t frames_ = 0;
    uint64_t before_ = 0;
};

}  // namespace kt1
