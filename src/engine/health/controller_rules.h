#pragma once

#include <cstdint>

#include "engine/base/exchange.h"
#include "engine/base/frame.h"
#include "engine/base/frame_event.h"
#include "engine/base/frame_verdict.h"
#include "engine/base/read_stamp.h"

namespace kt1 {

// What the controller must keep to on the line, checked from the frames' stamps: the bytes of
// one command no more than 10 ms apart (a machine answers a longer pause with Nak 80), no new
// command before the reply to the last (Nak 20), and a pause of 10 ms after a Nak before the
// next command (a Nak for an undefined command needs none). A breach counts only when it is a
// breach beyond what the stamps can be off by; stamps without a bound are judged only when
// `judge` says so.
class ControllerRules {
  public:
    static constexpr int64_t kByteGapMicros = 10000;
    static constexpr int64_t kNakPauseMicros = 10000;

    using Breach = RuleBreach;

    // A command, with the exchange of the one before it when that one had no reply (null
    // otherwise), which the reply deadline waits for. `judge`: stamps without a bound count.
    Breach command(const FrameEvent& command, const Exchange* unanswered,
                   int64_t replyDeadlineMicros, bool judge);
    // A reply: a Nak starts the pause.
    void reply(const FrameEvent& reply);

    int64_t byteGaps() const { return byteGaps_; }
    int64_t overruns() const { return overruns_; }
    int64_t nakPauses() const { return nakPauses_; }
    uint64_t revision() const { return revision_; }
    void reset();

  private:
    int64_t nakStamp_ = kNoStamp;
    StampPrecision nakPrecision_{};
    int64_t byteGaps_ = 0;
    int64_t overruns_ = 0;
    int64_t nakPauses_ = 0;
    uint64_t revision_ = 0;
};

}  // namespace kt1
