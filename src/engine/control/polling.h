#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/base/frame.h"
#include "engine/base/frame_modes.h"
#include "engine/control/control_context.h"
#include "engine/control/user_keys.h"
#include "engine/link/transmit_buffer.h"

namespace kt1 {

// The Position menu's choices, the data byte of the time request (3 asks for the maker's
// position and status report instead).
enum PollModes : int {
    kAllRqOff = 0,
    kPollLtc = 1,
    kPollVitc = 2,
    kPollQxPozStatus = 3,
    kPollTimer1 = 4,
    kPollTimer2 = 8,
};

// The polling tick: whatever one tick of Timer1 (or, in "Video" mode, one falling CTS edge)
// sends. Stages in order: serial port open, status window, data window, panel shown, key
// sequence, ramp, reply wait, general polling. A tick sends at most one request, or a whole
// sequence or ramp in one burst.
class PollingEngine {
  public:
    static constexpr int kRampEnd = 12;
    static constexpr int kTicksPerCycle = 64;

    PollingEngine(TransmitBuffer& tx, ControlContext& context, UserKeys& keys,
                  const FrameModes& modes)
        : tx_(tx), context_(context), keys_(keys), modes_(modes) {}

    void setSeams(PollSeams* seams) { seams_ = seams ? seams : &noSeams_; }

    void tick();

    // "Seq": starts the key sequence when idle; the right button sends it in one burst.
    void seqPress(bool rightButton);
    // A ramp button: the start index only when idle, the direction on every press.
    void rampPress(int startIndex, int step, bool rightButton);
    // The frame the ramp sends at `index` (1 to kRampEnd - 1), without its checksum.
    static Frame rampFrame(int index);

    // The Options items "Rq Position", "Rq Status", "Rq Track Arm", "Rq Type"; all checked at
    // start.
    enum class Request { Position, Status, TrackArm, Type };
    bool request(Request r) const { return requests_[static_cast<size_t>(r)]; }
    void setRequest(Request r, bool on) { requests_[static_cast<size_t>(r)] = on; }
    bool RqPosition() const { return request(Request::Position); }
    bool RqStatus() const { return request(Request::Status); }
    bool RqTrackArm() const { return request(Request::TrackArm); }
    bool RqType() const { return request(Request::Type); }

    // The Position menu's choice.
    int PollMode() const { return pollMode_; }
    void setPollMode(int mode) { pollMode_ = mode; }
    int pollTick() const { return PollTick_; }
    // The track-arm buttons start the cycle again.
    void restartCycle() { PollTick_ = 0; }
    int KeySequenceStep() const { return keySequenceStep_; }
    void resetKeySequence() { keySequenceStep_ = 0; }
    int RampIndex() const { return rampIndex_; }
    bool SequenceBurst() const { return sequenceBurst_; }

  private:
    void keyStep();
    void rampStep();
    void generalPoll();

    TransmitBuffer& tx_;
    ControlContext& context_;
    UserKeys& keys_;
    const FrameModes& modes_;
    PollSeams noSeams_;
    PollSeams* seams_ = &noSeams_;
    std::array<bool, 4> requests_{true, true, true, true};
    int pollMode_ = kPollLtc;
    int PollTick_ = 0;
    int keySequenceStep_ = 0;
    int rampIndex_ = 0;
    int rampStep_ = 1;
    bool sequenceBurst_ = false;
};

}  // namespace kt1
