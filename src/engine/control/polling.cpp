#include "engine/control/polling.h"

#include <array>

#include "engine/base/codes.h"
#include "engine/control/macro_keys.h"

namespace kt1 {

namespace {

struct RampFrame {
    uint8_t cmd1;
    uint8_t cmd2;
    uint8_t speed;
};

// Jog speeds from reverse play (1) through still (6) to play (11).
constexpr std::array<RampFrame, PollingEngine::kRampEnd> kRamp{{
    {0, 0, 0},
    {0x21, 0x21, 0x40},
    {0x21, 0x21, 0x36},
    {0x21, 0x21, 0x2C},
    {0x21, 0x21, 0x18},
    {0x21, 0x21, 0x10},
    {0x21, 0x11, 0x00},
    {0x21, 0x11, 0x10},
    {0x21, 0x11, 0x18},
    {0x21, 0x11, 0x2C},
    {0x21, 0x11, 0x36},
    {0x20, 0x01, 0x00},
}};

}  // namespace

Frame PollingEngine::rampFrame(int index) {
    const RampFrame& f = kRamp[static_cast<size_t>(index > 0 && index < kRampEnd ? index : 0)];
    if (f.cmd1 & 0x0F) return Frame::make(f.cmd1, f.cmd2, {f.speed});
    return Frame::make(f.cmd1, f.cmd2);
}

void PollingEngine::seqPress(bool rightButton) {
    if (keySequenceStep_ == 0) keySequenceStep_ = 1;
    if (rightButton) sequenceBurst_ = true;
}

void PollingEngine::rampPress(int startIndex, int step, bool rightButton) {
    if (rampIndex_ == 0) rampIndex_ = startIndex;
    rampStep_ = step;
    if (rightButton) sequenceBurst_ = true;
}

void PollingEngine::keyStep() {
    ++keySequenceStep_;
    if (keySequenceStep_ >= 2 && keySequenceStep_ <= 5) {
        keys_.send(keySequenceStep_ - 2);
    } else if (keySequenceStep_ >= 6) {
        keySequenceStep_ = 0;
        sequenceBurst_ = false;
    }
}

void PollingEngine::rampStep() {
    if (rampIndex_ <= 0 || rampIndex_ >= kRampEnd) {
        rampIndex_ = 0;
        sequenceBurst_ = false;
        return;
    }
    const RampFrame& f = kRamp[static_cast<size_t>(rampIndex_)];
    if (f.cmd1 == 0x21) {
        tx_.put(f.cmd1, f.cmd2, {f.speed});
    } else {
        tx_.put(f.cmd1, f.cmd2);
    }
    rampIndex_ += rampStep_;
    tx_.sendcmd();
}

void PollingEngine::tick() {
    if (!context_.serialPortOpen()) return;
    if (seams_->statusWindowStep(tx_)) return;
    if (seams_->dataWindowStep(tx_)) return;
    if (!modes_.driving()) return;
    if (keySequenceStep_ != 0) {
        // The step after key D clears the burst, so a burst always ends.
        do keyStep();
        while (sequenceBurst_);
        return;
    }
    if (rampIndex_ != 0) {
        // The step past either end clears the burst.
        do rampStep();
        while (sequenceBurst_);
        return;
    }
    if (context_.awaitingReply() && context_.replyWait() > 0) {
        context_.replyWaitTick();
        return;
    }
    generalPoll();
}

void PollingEngine::generalPoll() {
    PollTick_ = (PollTick_ + 1) % kTicksPerCycle;
    if (pollMode_ == kAllRqOff) return;
    if (pollMode_ == kPollQxPozStatus) {
        tx_.put(0x80, 0x01);
        tx_.sendcmd();
        return;
    }
    tx_.put(0x61, cmd2::kCurrentTimeSense, {static_cast<uint8_t>(pollMode_)});
    switch (PollTick_ % 8) {
        case 0:
            if (PollTick_ == 0) {
                if (!RqType()) return;
                tx_.put(0x00, 0x11);
            } else {
                if (!RqStatus()) return;
                tx_.put(0x61, 0x20, {0x0F});
                context_.statusRequested();
            }
            break;
        case 1:
            if (modes_.macroTally()) tx_.put(kMacroTallyRequest[0], kMacroTallyRequest[1]);
            break;
        case 2:
            if (!RqTrackArm()) return;
            tx_.put(0x61, 0x30, {static_cast<uint8_t>(context_.trackArmType() + 1)});
            break;
        case 3:
            if (modes_.dd35Clips()) tx_.put(0x60, 0x81);
            break;
        case 4:
            if (modes_.dd35Clips()) seams_->dd35Step(tx_);
            break;
        default:
            break;
    }
    if (tx_[1] == cmd2::kCurrentTimeSense && !RqPosition()) return;
    tx_.sendcmd();
}

}  // namespace kt1
