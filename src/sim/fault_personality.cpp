#include "sim/fault_personality.h"

#include <algorithm>

#include "engine/base/codes.h"

namespace kt1::sim {

namespace {

Frame rebuilt(Frame f) {
    const auto n = static_cast<size_t>(f.length - 1);
    f.bytes[n] = checksum(f.bytes.data(), n);
    return f;
}

// The time replies of 61 0C: LTC, VITC, timers, corrected LTC, with or without user bits.
bool isPosition(const Frame& f) {
    return f.cmd1() >= 0x74 && f.cmd1() <= 0x78 &&
           (f.cmd2() <= 0x01 || f.cmd2() == 0x04 || f.cmd2() == 0x06 || f.cmd2() == 0x14);
}

}  // namespace

Frame faultyCommand(Fault fault, const Frame& command, bool& ignored) {
    ignored = false;
    const bool transport = command.group() == group::kTransportControl;
    if (fault == Fault::ReverseOnlySpeeds && transport) {
        const uint8_t c2 = command.cmd2();
        const int low = c2 & 0x0F;
        if ((c2 >> 4) == 1 && low >= 1 && low <= 3) {
            Frame f = command;
            f.bytes[1] = static_cast<uint8_t>(0x20 | low);
            return rebuilt(f);
        }
    }
    if (fault == Fault::CueNeverCompletes && transport && command.cmd2() == cmd2::kLocate)
        ignored = true;
    return command;
}

Frame FaultyReplies::operator()(const Frame& reply) {
    switch (fault_) {
        case Fault::InvalidNakReasons:
            if (reply.cmd1() == 0x11 && reply.cmd2() == cmd2::kNak &&
                (reply.data(0) == 0x01 || reply.data(0) == 0x04)) {
                Frame f = reply;
                f.bytes[2] = reply.data(0) == 0x01 ? 0x02 : 0x00;
                return rebuilt(f);
            }
            return reply;
        case Fault::FrozenTimecode:
        case Fault::DoubleRateTimecode: {
            if (!isPosition(reply)) return reply;
            const std::array<uint8_t, 4> now = {reply.data(0), reply.data(1), reply.data(2),
                                                reply.data(3)};
            if (!first_) first_ = now;
            std::array<uint8_t, 4> shown = *first_;
            if (fault_ == Fault::DoubleRateTimecode) {
                const int64_t start = fromTimecodeBytes(first_->data(), rate_);
                shown = toTimecodeBytes(
                    std::max<int64_t>(0, 2 * fromTimecodeBytes(now.data(), rate_) - start), rate_);
            }
            Frame f = reply;
            for (size_t i = 0; i < 4; ++i) f.bytes[2 + i] = shown[i];
            return rebuilt(f);
        }
        default:
            return reply;
    }
}

}  // namespace kt1::sim
