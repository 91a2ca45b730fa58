#include "engine/capture/frame_blocks.h"

#include <cmath>

#include "engine/base/codes.h"

namespace kt1 {

namespace {

void appendKey(std::string& out, const char* key, int64_t value) {
    out += ' ';
    out += key;
    out += '=';
    out += std::to_string(value);
}

}  // namespace

void FrameBlocks::frameHandled(const FrameEvent& event) {
    const Frame& frame = event.frame;
    CaptureBlock& block = frame.isReply() ? block_ : held_;
    block.hasTime = event.first.epochMicros != kNoStamp;
    block.timeUs = block.hasTime ? event.first.epochMicros : 0;
    block.direction = frame.isReply() ? Direction::Inbound : Direction::Outbound;
    block.skipped = false;
    block.bytes.assign(frame.begin(), frame.end());
    std::string& c = block.comment;
    c = "9-pin";
    appendKey(c, "frame", static_cast<int64_t>(event.number - before_));
    if (event.last.epochMicros != kNoStamp) {
        appendKey(c, "last", event.last.epochMicros);
        appendKey(c, "bound", event.precision.known() ? event.precision.micros : -1);
    }

    if (!frame.isReply()) {
        // The command before it is out already: its exchange closed before this frame.
        flushSkipped();
        heldNumber_ = event.number;
        holding_ = true;
        return;
    }
    const Exchange* x =
        event.exchange && event.exchange->commandNumber > before_ ? event.exchange : nullptr;
    if (x && holding_ && x->commandNumber == heldNumber_) releaseCommand(event.number);
    flushSkipped();
    answer_.reset();
    if (x) answer_ = Answer{x->commandNumber, x->replyMicros, x->late, x->judged};
    replyWaits_ = true;
}

void FrameBlocks::frameJudged(const FrameEvent& event, const FrameVerdict& verdict) {
    if (!event.frame.isReply()) {
        // A command's breaches come before the reply its exchange brings.
        if (!holding_ || heldNumber_ != event.number) return;
        std::string& c = held_.comment;
        const RuleBreach& b = verdict.breach;
        if (b.gapMicros != kNoStamp) appendKey(c, "gap", b.gapMicros);
        if (b.unansweredMicros != kNoStamp) appendKey(c, "overrun", b.unansweredMicros);
        if (b.afterNakMicros != kNoStamp) appendKey(c, "after_nak", b.afterNakMicros);
        return;
    }
    if (!replyWaits_) return;
    replyWaits_ = false;
    std::string& c = block_.comment;
    const TimecodeCheck& t = verdict.timecode;
    if (t.fault != TimecodeFault::None) {
        c += t.fault == TimecodeFault::Jump     ? " timecode=jump"
             : t.fault == TimecodeFault::Repeat ? " timecode=repeat"
                                                : " timecode=wrong_drop_label";
        appendKey(c, "advance", t.advance);
        appendKey(c, "expected", std::llround(t.expected));
    }
    if (answer_) {
        appendKey(c, "request", static_cast<int64_t>(answer_->command - before_));
        if (answer_->replyMicros != kNoStamp) {
            appendKey(c, "time", answer_->replyMicros);
            appendKey(c, "deadline", deadline_);
            c += answer_->late     ? " verdict=late"
                 : answer_->judged ? " verdict=in_time"
                                   : " verdict=unjudged";
        }
    }
    out_(block_);
}

void FrameBlocks::exchange(const Exchange& exchange) {
    // Answered: its reply's frame released the command. A command before the file: not in it.
    // A VDCP exchange has no frames in the file.
    if (exchange.vdcp || exchange.answered() || exchange.commandNumber <= before_) return;
    if (holding_ && exchange.commandNumber == heldNumber_) releaseCommand(0);
}

void FrameBlocks::releaseCommand(uint64_t reply) {
    holding_ = false;
    if (reply) {
        appendKey(held_.comment, "reply", static_cast<int64_t>(reply - before_));
        // The answer comes right after the command, or after the run of bytes skipped between.
        appendKey(held_.comment, "reply_at", skipped_.bytes.empty() ? 1 : 2);
    } else {
        held_.comment += " reply=none";
    }
    out_(held_);
}

void FrameBlocks::byteSkipped(uint8_t byte, const ByteTime& time) {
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

void FrameBlocks::finish() {
    if (holding_) releaseCommand(0);
    flushSkipped();
}

}  // namespace kt1
