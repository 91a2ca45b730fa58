#include "engine/health/controller_rules.h"

#include "engine/base/codes.h"

namespace kt1 {

namespace {

// The Nak bit for an undefined command: the machine did not know it, and the controller may
// go on at once.
constexpr uint8_t kNakUndefined = 0x01;

}  // namespace

ControllerRules::Breach ControllerRules::command(const FrameEvent& command,
                                                 const Exchange* unanswered,
                                                 int64_t replyDeadlineMicros, bool judge) {
    Breach b;
    const int64_t nakStamp = nakStamp_;
    const StampPrecision nakPrecision = nakPrecision_;
    nakStamp_ = kNoStamp;
    const StampPrecision precision = command.precision;
    if (!judge || !command.first.timed()) return b;
    // A time may be early by the uncertainty: a pause is surely too long once it exceeds the
    // limit by that much, and surely too short when it falls short by that much.
    const int64_t slack = precision.known() ? precision.micros : 0;
    if (command.gapMicros - slack > kByteGapMicros) {
        b.gapMicros = command.gapMicros;
        ++byteGaps_;
    }
    if (unanswered && unanswered->nextCommandMicros != kNoStamp &&
        unanswered->nextCommandMicros + slack < replyDeadlineMicros) {
        b.unansweredMicros = unanswered->nextCommandMicros;
        ++overruns_;
    }
    if (nakStamp != kNoStamp) {
        const StampPrecision both = looser(precision, nakPrecision);
        const int64_t since = command.first.steadyMicros - nakStamp;
        if (since + (both.known() ? both.micros : 0) < kNakPauseMicros) {
            b.afterNakMicros = since;
            ++nakPauses_;
        }
    }
    if (b.any()) ++revision_;
    return b;
}

void ControllerRules::reply(const FrameEvent& reply) {
    const Frame& frame = reply.frame;
    const bool nak = frame.cmd2() == cmd2::kNak && frame.group() == group::kSystemReply &&
                     frame.dataCount() >= 1 && frame.data(0) != kNakUndefined;
    nakStamp_ = nak ? reply.last.steadyMicros : kNoStamp;
    nakPrecision_ = reply.precision;
}

void ControllerRules::reset() {
    const uint64_t revision = revision_;
    *this = ControllerRules();
    revision_ = revision + 1;
}

}  // namespace kt1
