#include "engine/capture/frame_blocks.h"

#include <cmath>

#include "engine/base/codes.h"
#include "engine/link/dispatch.h"

namespace kt1 {

namespace {

void appendKey(std::string& out, const char* key, int64_t value) {
    out += ' ';
    out += key;
    out += '=';
    out += std::to_string(value);
}

}  // namespace

void FrameBlocks::receive(const uint8_t* bytes, size_t n, const ReadStamp& stamp, int64_t epochUs) {
    hasTime_ = true;
    timeUs_ = epochUs;
    epochOffset_ = stamp.timed() ? epochUs - stamp.steadyMicros : 0;
    health_.noteBatch(n, stamp.steadyMicros, stamp.precision);
    assembler_.receive(bytes, n, *this);
}

void FrameBlocks::receive(const CaptureBlock& read) {
    ReadStamp stamp;
    if (read.hasTime) stamp.steadyMicros = stamp.epochMicros = read.timeUs;
    receive(read.bytes.data(), read.bytes.size(), stamp, read.timeUs);
    hasTime_ = read.hasTime;
}

void FrameBlocks::finish() {
    assembler_.clearrx(*this);
    if (holding_) releaseCommand(0);
    flushSkipped();
}

int64_t FrameBlocks::epochOf(int64_t steady) const {
    return steady == kNoStamp ? timeUs_ : steady + epochOffset_;
}

void FrameBlocks::parseinput(const Frame& frame) {
    health_.frameArrived(frame.length);
    const int64_t number = ++frames_;
    const bool stamped = health_.stamped();
    const int64_t first = health_.frameFirstStamp();
    const int64_t last = health_.frameLastStamp();
    const StampPrecision precision = health_.framePrecision();

    block_.hasTime = hasTime_;
    block_.timeUs = epochOf(first);
    block_.direction = frame.isReply() ? Direction::Inbound : Direction::Outbound;
    block_.skipped = false;
    block_.bytes.assign(frame.begin(), frame.end());
    std::string& c = block_.comment;
    c = "9-pin";
    appendKey(c, "frame", number);
    if (last != kNoStamp) {
        appendKey(c, "last", epochOf(last));
        appendKey(c, "bound", precision.known() ? precision.micros : -1);
    }

    // The status the analyser's displays take in, before its health step.
    if (frame.cmd1() == kStatusSenseCmd1 && frame.cmd2() == cmd2::kStatusSense)
        statusStart_ = frame.data(0) >> 4;
    const Route route = routeOf(frame);
    if (route == Route::Status) status_.putstatus(frame, statusStart_);

    ReplyTiming& timing = health_.timing();
    if (!frame.isReply()) {
        if (holding_) releaseCommand(0);
        flushSkipped();
        if (!stamped) {
            out_(block_);
            return;
        }
        // The same rules, in the same order, as the analyser's health step.
        const ControllerRules::Breach breach = health_.rules().command(
            first, health_.frameGapMicros(), precision, timing.pendingStamp(),
            timing.deadlineMicros(), timing.judges(precision));
        timing.command(frame, {}, first, last, precision);
        if (breach.gapMicros != kNoStamp) appendKey(c, "gap", breach.gapMicros);
        if (breach.unansweredMicros != kNoStamp) appendKey(c, "overrun", breach.unansweredMicros);
        if (breach.afterNakMicros != kNoStamp) appendKey(c, "after_nak", breach.afterNakMicros);
        if (!timing.awaitingReply()) {
            out_(block_);
            return;
        }
        held_ = block_;
        heldNumber_ = number;
        holding_ = true;
        return;
    }
    const int64_t request = holding_ ? heldNumber_ : 0;
    if (holding_) releaseCommand(number);
    flushSkipped();
    if (stamped) {
        health_.rules().reply(frame, last, precision);
        const ReplyTiming::Answer answer = timing.reply(first, precision);
        if (answer.kind && request) {
            appendKey(c, "request", request);
            appendKey(c, "time", answer.micros);
            appendKey(c, "deadline", timing.deadlineMicros());
            c += answer.late     ? " verdict=late"
                 : answer.judged ? " verdict=in_time"
                                 : " verdict=unjudged";
        }
        if (route == Route::Position) {
            const bool playing = (status_.StatusMirror()[1] & kStatusPlayBit) != 0 &&
                                 status_.mode() == StatusMode::None;
            const TimecodeContinuity::Result r =
                health_.continuity().position(frame, playing, first);
            if (r.fault != TimecodeContinuity::Fault::None) {
                c += r.fault == TimecodeContinuity::Fault::Jump     ? " timecode=jump"
                     : r.fault == TimecodeContinuity::Fault::Repeat ? " timecode=repeat"
                                                                    : " timecode=wrong_drop_label";
                appendKey(c, "advance", r.advance);
                appendKey(c, "expected", std::llround(r.expected));
            }
        }
    }
    out_(block_);
}

void FrameBlocks::releaseCommand(int64_t reply) {
    holding_ = false;
    if (reply) {
        appendKey(held_.comment, "reply", reply);
        // The answer comes right after the command, or after the run of bytes skipped between.
        appendKey(held_.comment, "reply_at", skipped_.bytes.empty() ? 1 : 2);
    } else {
        held_.comment += " reply=none";
    }
    out_(held_);
}

void FrameBlocks::skipped(uint8_t byte) {
    health_.noteConsumed(1);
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
