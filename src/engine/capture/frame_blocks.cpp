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

void FrameBlocks::setDeadlineMicros(int64_t micros, bool asked) {
    deadline_ = micros;
    deadlineAsked_ = asked;
    exchanges_.setDeadlineMicros(micros, asked);
}

void FrameBlocks::receive(const CaptureBlock& read) {
    ReadStamp stamp;
    if (read.hasTime) stamp.epochMicros = stamp.steadyMicros = read.timeUs;
    assembler_.receive(read.bytes.data(), read.bytes.size(), stamp, *this);
}

void FrameBlocks::parseinput(const Frame& frame, const FrameTimes& times) {
    FrameEvent event{.frame = frame,
                     .table = TableId::ShortCommands,
                     .decodedName = {},
                     .number = ++frames_,
                     .direction = directionOf(frame),
                     .first = times.first,
                     .last = times.last,
                     .gapMicros = times.gapMicros,
                     .precision = times.precision};
    const ExchangeLayer::Closed closed = exchanges_.frame(event);
    if (closed.exchange && !closed.closedByReply) exchange(*closed.exchange);
    if (closed.closedByReply) event.exchange = closed.exchange;
    frameHandled(event);
    if (closed.closedByReply) exchange(*closed.exchange);
}

void FrameBlocks::skipped(uint8_t byte, const ByteTime& time) {
    byteSkipped(byte, time);
}

void FrameBlocks::frameHandled(const FrameEvent& event) {
    const Frame& frame = event.frame;
    block_.hasTime = event.first.epochMicros != kNoStamp;
    block_.timeUs = block_.hasTime ? event.first.epochMicros : 0;
    block_.direction = frame.isReply() ? Direction::Inbound : Direction::Outbound;
    block_.skipped = false;
    block_.bytes.assign(frame.begin(), frame.end());
    std::string& c = block_.comment;
    c = "9-pin";
    appendKey(c, "frame", static_cast<int64_t>(event.number - before_));
    if (event.last.epochMicros != kNoStamp) {
        appendKey(c, "last", event.last.epochMicros);
        appendKey(c, "bound", event.precision.known() ? event.precision.micros : -1);
    }
    healthNotes(event, c);

    if (!frame.isReply()) {
        // The command before it is out already: its exchange closed before this frame.
        flushSkipped();
        held_ = block_;
        heldNumber_ = event.number;
        holding_ = true;
        return;
    }
    const Exchange* x =
        event.exchange && event.exchange->commandNumber > before_ ? event.exchange : nullptr;
    if (x && holding_ && x->commandNumber == heldNumber_) releaseCommand(event.number);
    flushSkipped();
    if (x && x->replyMicros != kNoStamp) {
        appendKey(c, "request", static_cast<int64_t>(x->commandNumber - before_));
        appendKey(c, "time", x->replyMicros);
        appendKey(c, "deadline", deadline_);
        c += x->late ? " verdict=late" : x->judged ? " verdict=in_time" : " verdict=unjudged";
    } else if (x) {
        appendKey(c, "request", static_cast<int64_t>(x->commandNumber - before_));
    }
    out_(block_);
}

// What the analyser's health step finds in a frame, by the same rules in the same order:
// the controller's breaches on a command, timecode continuity on a position.
void FrameBlocks::healthNotes(const FrameEvent& event, std::string& c) {
    const Frame& frame = event.frame;
    if (frame.cmd1() == kStatusSenseCmd1 && frame.cmd2() == cmd2::kStatusSense)
        statusStart_ = frame.data(0) >> 4;
    const Route route = routeOf(frame);
    if (route == Route::Status) status_.putstatus(frame, statusStart_);
    const Exchange* unanswered = unanswered_ ? &*unanswered_ : nullptr;
    unanswered_.reset();
    if (!event.first.timed()) return;
    if (!frame.isReply()) {
        const bool judge = event.precision.known() || deadlineAsked_;
        const ControllerRules::Breach b = rules_.command(event, unanswered, deadline_, judge);
        if (frame.group() == group::kTransportControl)
            continuity_.transportCommand(event.last.steadyMicros);
        if (b.gapMicros != kNoStamp) appendKey(c, "gap", b.gapMicros);
        if (b.unansweredMicros != kNoStamp) appendKey(c, "overrun", b.unansweredMicros);
        if (b.afterNakMicros != kNoStamp) appendKey(c, "after_nak", b.afterNakMicros);
        return;
    }
    rules_.reply(event);
    if (route == Route::Status) continuity_.statusReply(event.first.steadyMicros);
    if (route != Route::Position) return;
    const bool playing =
        (status_.StatusMirror()[1] & kStatusPlayBit) != 0 && status_.mode() == StatusMode::None;
    const TimecodeContinuity::Result r =
        continuity_.position(frame, playing, event.first.steadyMicros);
    if (r.fault == TimecodeContinuity::Fault::None) return;
    c += r.fault == TimecodeContinuity::Fault::Jump     ? " timecode=jump"
         : r.fault == TimecodeContinuity::Fault::Repeat ? " timecode=repeat"
                                                        : " timecode=wrong_drop_label";
    appendKey(c, "advance", r.advance);
    appendKey(c, "expected", std::llround(r.expected));
}

void FrameBlocks::exchange(const Exchange& exchange) {
    // Answered: its reply's frame released the command. A command before the file: not in it.
    // A VDCP exchange has no frames in the file.
    if (exchange.vdcp || exchange.answered() || exchange.commandNumber <= before_) return;
    // Closed by the next command: that command breaks the rule of waiting for the answer.
    if (exchange.nextCommandMicros != kNoStamp) unanswered_ = exchange;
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

void FrameBlocks::reset() {
    rules_.reset();
    continuity_.reset();
    status_.statgridinit();
    statusStart_ = 0;
    unanswered_.reset();
}

void FrameBlocks::finish() {
    // Cutting reads itself: what the assembler holds is skipped, the last command closes.
    assembler_.clearrx(*this);
    if (const Exchange* x = exchanges_.finish()) exchange(*x);
    if (holding_) releaseCommand(0);
    flushSkipped();
}

}  // namespace kt1
