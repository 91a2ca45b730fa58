#include "engine/link/exchanges.h"

#include "engine/base/codes.h"

namespace kt1 {

const Exchange* ExchangeLayer::closeUnanswered(int64_t nextCommandMicros) {
    waiting_ = false;
    closed_ = pending_;
    closed_.outcome = Exchange::Outcome::NoReply;
    closed_.nextCommandMicros = nextCommandMicros;
    return &closed_;
}

ExchangeLayer::Closed ExchangeLayer::frame(const FrameEvent& event) {
    Closed c;
    const Frame& f = event.frame;
    if (event.direction == FrameDirection::Command) {
        if (waiting_) {
            const ByteTime& last = pending_.commandLast;
            const bool timed = last.timed() && event.first.timed();
            c.exchange =
                closeUnanswered(timed && event.first.steadyMicros - last.steadyMicros <= timeout_
                                    ? event.first.steadyMicros - last.steadyMicros
                                    : kNoStamp);
        }
        waiting_ = true;
        pending_ = Exchange{};
        pending_.command = f;
        pending_.commandNumber = event.number;
        pending_.commandFirst = event.first;
        pending_.commandLast = event.last;
        pending_.commandGapMicros = event.gapMicros;
        pending_.request = Request::of(f);
        pendingPrecision_ = event.precision;
        return c;
    }
    if (!waiting_) return c;
    const ByteTime& last = pending_.commandLast;
    const bool timed = last.timed() && event.first.timed();
    const int64_t micros = timed ? event.first.steadyMicros - last.steadyMicros : kNoStamp;
    if (timed && micros > timeout_) {
        // Too late to be its answer; the reply answers nothing.
        c.exchange = closeUnanswered(kNoStamp);
        return c;
    }
    waiting_ = false;
    closed_ = pending_;
    Exchange& x = closed_;
    x.answer = f;
    x.answerNumber = event.number;
    x.answerFirst = event.first;
    x.answerLast = event.last;
    x.answerGapMicros = event.gapMicros;
    x.outcome = f.group() != group::kSystemReply ? Exchange::Outcome::Reply
                : f.cmd2() == cmd2::kAcknowledge ? Exchange::Outcome::Ack
                : f.cmd2() == cmd2::kNak         ? Exchange::Outcome::Nak
                                                 : Exchange::Outcome::Reply;
    if (timed) {
        // A reply cannot start before its command ended: what the reads show earlier is the
        // reads' own delay.
        x.replyMicros = micros < 0 ? 0 : micros;
        const StampPrecision both = looser(pendingPrecision_, event.precision);
        x.uncertaintyMicros = both.micros;
        x.judged = judges(both);
        x.late = x.judged && x.replyMicros > deadline_ + (both.known() ? both.micros : 0);
    }
    c.exchange = &x;
    c.closedByReply = true;
    return c;
}

const Exchange* ExchangeLayer::expire(int64_t nowSteadyMicros) {
    if (!waiting_ || !pending_.commandLast.timed() || nowSteadyMicros == kNoStamp) return nullptr;
    if (nowSteadyMicros - pending_.commandLast.steadyMicros <= timeout_) return nullptr;
    return closeUnanswered(kNoStamp);
}

const Exchange* ExchangeLayer::finish() {
    return waiting_ ? closeUnanswered(kNoStamp) : nullptr;
}

void ExchangeLayer::reset() {
    waiting_ = false;
    pending_ = Exchange{};
    closed_ = Exchange{};
}

}  // namespace kt1
