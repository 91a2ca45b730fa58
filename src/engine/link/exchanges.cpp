#include "engine/link/exchanges.h"

#include "engine/base/codes.h"

namespace kt1 {

const Exchange* ExchangeLayer::closeUnanswered(int64_t nextCommandMicros) {
    // The waiting record is closed where it lies; the next command takes the other slot.
    waiting_ = false;
    closed_ = pending_;
    Exchange& x = slots_[closed_];
    x.outcome = Exchange::Outcome::NoReply;
    x.answer = Frame{};
    x.answerNumber = 0;
    x.answerFirst = ByteTime{};
    x.answerLast = ByteTime{};
    x.answerGapMicros = 0;
    x.replyMicros = kNoStamp;
    x.uncertaintyMicros = 0;
    x.judged = false;
    x.late = false;
    x.nextCommandMicros = nextCommandMicros;
    return &x;
}

ExchangeLayer::Closed ExchangeLayer::frame(const FrameEvent& event) {
    Closed c;
    const Frame& f = event.frame;
    if (event.direction == FrameDirection::Command) {
        if (waiting_) {
            const ByteTime& last = slots_[pending_].commandLast;
            const bool timed = last.timed() && event.first.timed();
            c.exchange =
                closeUnanswered(timed && event.first.steadyMicros - last.steadyMicros <= timeout_
                                    ? event.first.steadyMicros - last.steadyMicros
                                    : kNoStamp);
        }
        waiting_ = true;
        pending_ = 1 - closed_;
        // The command's members are set here; the rest when it closes (nothing reads a
        // waiting record), so the slot is not cleared first.
        Exchange& x = slots_[pending_];
        x.command = f;
        x.commandNumber = event.number;
        x.commandFirst = event.first;
        x.commandLast = event.last;
        x.commandGapMicros = event.gapMicros;
        x.request = Request::of(f);
        x.outcome = Exchange::Outcome::NoReply;
        pendingPrecision_ = event.precision;
        return c;
    }
    if (!waiting_) return c;
    const ByteTime& last = slots_[pending_].commandLast;
    const bool timed = last.timed() && event.first.timed();
    const int64_t micros = timed ? event.first.steadyMicros - last.steadyMicros : kNoStamp;
    if (timed && micros > timeout_) {
        // Too late to be its answer; the reply answers nothing.
        c.exchange = closeUnanswered(kNoStamp);
        return c;
    }
    waiting_ = false;
    closed_ = pending_;
    Exchange& x = slots_[closed_];
    x.answer = f;
    x.answerNumber = event.number;
    x.answerFirst = event.first;
    x.answerLast = event.last;
    x.answerGapMicros = event.gapMicros;
    x.outcome = f.group() != group::kSystemReply ? Exchange::Outcome::Reply
                : f.cmd2() == cmd2::kAcknowledge ? Exchange::Outcome::Ack
                : f.cmd2() == cmd2::kNak         ? Exchange::Outcome::Nak
                                                 : Exchange::Outcome::Reply;
    x.nextCommandMicros = kNoStamp;
    if (timed) {
        judge(x, micros, looser(pendingPrecision_, event.precision));
    } else {
        x.replyMicros = kNoStamp;
        x.uncertaintyMicros = 0;
        x.judged = false;
        x.late = false;
    }
    c.exchange = &x;
    c.closedByReply = true;
    return c;
}

const Exchange* ExchangeLayer::expire(int64_t nowSteadyMicros) {
    if (!waiting_ || nowSteadyMicros == kNoStamp) return nullptr;
    const ByteTime& last = slots_[pending_].commandLast;
    if (!last.timed() || nowSteadyMicros - last.steadyMicros <= timeout_) return nullptr;
    return closeUnanswered(kNoStamp);
}

const Exchange* ExchangeLayer::finish() {
    return waiting_ ? closeUnanswered(kNoStamp) : nullptr;
}

void ExchangeLayer::reset() {
    waiting_ = false;
    slots_[0] = Exchange{};
    slots_[1] = Exchange{};
    pending_ = 0;
    closed_ = 1;
}

}  // namespace kt1
