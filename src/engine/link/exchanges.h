#pragma once

#include <cstdint>
#include <optional>

#include "engine/base/exchange.h"
#include "engine/base/frame_event.h"

namespace kt1 {

// Pairs each command with what answered it on the wire: the first reply after it, within the
// time-out. A command followed by another command, or by nothing within the time-out, had no
// reply; a reply with no command waiting answers nothing of ours (a stray, or one that came
// after the time-out).
//
// The reply time runs from the command's last byte to the reply's first. Either may have come
// earlier than its time by its read's bound, so the time can be off by the looser of the two;
// it is late only when it is late by more than that. Times without a bound are judged only
// when the user has set a deadline.
class ExchangeLayer {
  public:
    static constexpr int64_t kDefaultDeadlineMicros = 9000;
    static constexpr int64_t kDefaultTimeoutMicros = 1000000;

    // What one frame closed: for a reply, its exchange; for a command, the earlier command's
    // NoReply if one was waiting.
    struct Closed {
        const Exchange* exchange = nullptr;
        bool closedByReply = false;
    };

    // A frame the analyser accepted.
    Closed frame(const FrameEvent& event);
    // The time is `now` (steady microseconds): a command waiting longer than the time-out had
    // no reply. Null when nothing was closed.
    const Exchange* expire(int64_t nowSteadyMicros);
    // The input ended: a command still waiting had no reply.
    const Exchange* finish();
    void reset();

    void setDeadlineMicros(int64_t micros, bool asked) {
        deadline_ = micros > 0 ? micros : 1;
        deadlineAsked_ = asked;
    }
    int64_t deadlineMicros() const { return deadline_; }
    bool deadlineAsked() const { return deadlineAsked_; }
    void setTimeoutMicros(int64_t micros) { timeout_ = micros > 0 ? micros : 1; }
    int64_t timeoutMicros() const { return timeout_; }
    // True when times this precise are judged: a bound is known, or the user asked.
    bool judges(StampPrecision precision) const { return precision.known() || deadlineAsked_; }
    // Times an answered exchange: `micros` from the command's last byte to the answer's first,
    // on reads as precise as `both`, and judges it against the deadline.
    void judge(Exchange& x, int64_t micros, StampPrecision both) const {
        // A reply cannot start before its command ended: what the reads show earlier is the
        // reads' own delay.
        x.replyMicros = micros < 0 ? 0 : micros;
        x.uncertaintyMicros = both.micros;
        x.judged = judges(both);
        x.late = x.judged && x.replyMicros > deadline_ + (both.known() ? both.micros : 0);
    }

    // The command waiting for its answer, if any (its NoReply outcome and command members;
    // what answered it is filled in when it closes).
    const Exchange* waiting() const { return waiting_ ? &slots_[pending_] : nullptr; }
    // The last exchange closed.
    const Exchange& last() const { return slots_[closed_]; }

  private:
    const Exchange* closeUnanswered(int64_t nextCommandMicros);

    int64_t deadline_ = kDefaultDeadlineMicros;
    bool deadlineAsked_ = false;
    int64_t timeout_ = kDefaultTimeoutMicros;
    bool waiting_ = false;
    StampPrecision pendingPrecision_{};
    // Two records, so closing one is an index change rather than a copy: the waiting command
    // and the last exchange closed, which stays readable until the command after next.
    Exchange slots_[2];
    int pending_ = 0;
    int closed_ = 1;
};

}  // namespace kt1
