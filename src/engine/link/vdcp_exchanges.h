#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/base/exchange.h"
#include "engine/base/frame_event.h"
#include "engine/link/exchanges.h"

namespace kt1 {

// Pairs each VDCP command with what answered it on the wire, as ExchangeLayer does for 9-pin
// frames and by its deadline, time-out and verdicts. A VDCP device answers a command with an
// Ack (04) or a Nak (05 and its status), and a sense request with its return (CMD-2 with bit 7
// set) or a Nak. A command followed by another command, or by nothing within the time-out, had
// no reply.
class VdcpExchanges {
  public:
    // Ack, Nak or a sense request's return: a message that answers a command.
    static bool isAnswer(const uint8_t* message, size_t n);

    struct Closed {
        const Exchange* exchange = nullptr;
        bool closedByAnswer = false;
    };

    // One message as the sorter cut it: its number among the VDCP messages, the times of its
    // first and last byte and the looser of the reads that carried it.
    Closed message(const uint8_t* bytes, size_t n, uint64_t number, const ByteTime& first,
                   const ByteTime& last, StampPrecision precision, const ExchangeLayer& rules);
    const Exchange* expire(int64_t nowSteadyMicros, const ExchangeLayer& rules);
    const Exchange* finish();
    void reset();

    // Commands that got no answer: another command or the time-out came first (a command still
    // waiting when the input ended is not counted).
    uint64_t unanswered() const { return unanswered_; }

  private:
    const Exchange* closeUnanswered(int64_t nextCommandMicros);

    bool waiting_ = false;
    StampPrecision pendingPrecision_{};
    Exchange slots_[2];
    int pending_ = 0;
    int closed_ = 1;
    uint64_t unanswered_ = 0;
};

}  // namespace kt1
