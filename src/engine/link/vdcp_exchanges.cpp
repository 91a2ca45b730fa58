#include "engine/link/vdcp_exchanges.h"

namespace kt1 {
namespace {

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kAck = 0x04;
constexpr uint8_t kNak = 0x05;
constexpr uint8_t kReturnBit = 0x80;

// The two bytes that tell what a message was; not a 9-pin frame, so no count or checksum.
Frame commandBytes(uint8_t first, uint8_t second) {
    Frame f;
    f.bytes[0] = first;
    f.bytes[1] = second;
    f.length = 2;
    return f;
}

}  // namespace

bool VdcpExchanges::isAnswer(const uint8_t* m, size_t n) {
    if (n == 1) return m[0] == kAck;
    if (n == 2) return m[0] == kNak;
    return n >= 4 && m[0] == kStx && (m[3] & kReturnBit) != 0;
}

const Exchange* VdcpExchanges::closeUnanswered(int64_t nextCommandMicros) {
    waiting_ = false;
    closed_ = pending_;
    Exchange& x = slots_[closed_];
    x.outcome = Exchange::Outcome::NoReply;
    x.nextCommandMicros = nextCommandMicros;
    ++unanswered_;
    return &x;
}

VdcpExchanges::Closed VdcpExchanges::message(const uint8_t* m, size_t n, uint64_t number,
                                             const ByteTime& first, const ByteTime& last,
                                             StampPrecision precision, const ExchangeLayer& rules) {
    Closed c;
    if (!isAnswer(m, n)) {
        if (n < 4 || m[0] != kStx) return c;
        if (waiting_) {
            const ByteTime& before = slots_[pending_].commandLast;
            const bool timed = before.timed() && first.timed();
            const int64_t gap = timed ? first.steadyMicros - before.steadyMicros : kNoStamp;
            c.exchange = closeUnanswered(timed && gap <= rules.timeoutMicros() ? gap : kNoStamp);
        }
        waiting_ = true;
        pending_ = 1 - closed_;
        Exchange& x = slots_[pending_];
        x = Exchange{};
        x.vdcp = true;
        x.command = commandBytes(m[2], m[3]);
        x.commandNumber = number;
        x.commandFirst = first;
        x.commandLast = last;
        x.request = Request::ofVdcp(m[2], m[3]);
        pendingPrecision_ = precision;
        return c;
    }
    if (!waiting_) return c;
    const ByteTime& before = slots_[pending_].commandLast;
    const bool timed = before.timed() && first.timed();
    const int64_t micros = timed ? first.steadyMicros - before.steadyMicros : kNoStamp;
    if (timed && micros > rules.timeoutMicros()) {
        c.exchange = closeUnanswered(kNoStamp);
        return c;
    }
    waiting_ = false;
    closed_ = pending_;
    Exchange& x = slots_[closed_];
    x.answerNumber = number;
    x.answerFirst = first;
    x.answerLast = last;
    if (n == 1) {
        x.outcome = Exchange::Outcome::Ack;
        x.answer = commandBytes(kAck, 0);
    } else if (n == 2) {
        x.outcome = Exchange::Outcome::Nak;
        x.answer = commandBytes(kNak, m[1]);
    } else {
        x.outcome = Exchange::Outcome::Reply;
        x.answer = commandBytes(m[2], m[3]);
    }
    if (timed) rules.judge(x, micros, looser(pendingPrecision_, precision));
    c.exchange = &x;
    c.closedByAnswer = true;
    return c;
}

const Exchange* VdcpExchanges::expire(int64_t nowSteadyMicros, const ExchangeLayer& rules) {
    if (!waiting_ || nowSteadyMicros == kNoStamp) return nullptr;
    const ByteTime& last = slots_[pending_].commandLast;
    if (!last.timed() || nowSteadyMicros - last.steadyMicros <= rules.timeoutMicros())
        return nullptr;
    return closeUnanswered(kNoStamp);
}

const Exchange* VdcpExchanges::finish() {
    if (!waiting_) return nullptr;
    const Exchange* x = closeUnanswered(kNoStamp);
    --unanswered_;
    return x;
}

void VdcpExchanges::reset() {
    *this = VdcpExchanges{};
}

}  // namespace kt1
