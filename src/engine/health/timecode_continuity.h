#pragma once

#include <cstdint>

#include "engine/base/frame.h"
#include "engine/base/frame_verdict.h"
#include "engine/base/read_stamp.h"

namespace kt1 {

// The frame rate position replies are checked against. Auto takes 29.97 drop-frame when the
// reply carries the drop-frame flag, 30 once a frame label of 25 or more has been seen, and
// 25 otherwise.
enum class TimecodeRate { Auto, Fps25, Fps30, Df2997 };

// While the machine plays, each position reply must have advanced from the previous one by
// the frames that elapsed between their stamps. A reply that did not move is a repeat, one
// that moved by another amount a jump; with the drop-frame flag, a label the drop-frame rule
// skips, or a minute boundary crossed with the wrong labels skipped, is a wrong drop-frame
// label.
class TimecodeContinuity {
  public:
    using Fault = TimecodeFault;
    using Result = TimecodeCheck;

    void setRate(TimecodeRate rate) { rate_ = rate; }
    TimecodeRate rate() const { return rate_; }

    // A position reply (DATA-1 frames ... DATA-4 hours) stamped at its first byte; playing
    // tells whether the machine's status says it plays at normal speed.
    Result position(const Frame& frame, bool playing, int64_t stamp);
    // A transport command changes what the position does before the status can say so (the
    // status mirror still shows play until a status reply taken after the change; a machine's
    // status may lag its transport by several frames): from the command until a status reply
    // that began kSettleMicros after it, positions are not judged, and the next starts afresh.
    static constexpr int64_t kSettleMicros = 250000;
    void transportCommand(int64_t stamp) {
        settling_ = true;
        settleFrom_ = stamp;
        havePrevious_ = false;
    }
    void statusReply(int64_t stamp) {
        if (settling_ &&
            (stamp == kNoStamp || settleFrom_ == kNoStamp || stamp - settleFrom_ >= kSettleMicros))
            settling_ = false;
    }

    int64_t checked() const { return checked_; }
    int64_t jumps() const { return jumps_; }
    int64_t repeats() const { return repeats_; }
    int64_t wrongDropLabels() const { return wrongDropLabels_; }
    // The rate the last check used, in frames per second.
    double framesPerSecond() const { return fps_; }
    uint64_t revision() const { return revision_; }
    void reset();

    // Frames since 00:00:00:00 of a label (BCD bytes with their flags); -1 for a label that
    // is not valid BCD or out of range. Drop-frame counting skips frames 00 and 01 of every
    // minute but each tenth.
    static int64_t frameNumber(uint8_t f, uint8_t s, uint8_t m, uint8_t h, int base,
                               bool dropFrame);
    // True for a label the drop-frame rule never shows: frame 00 or 01 of second 00 of a
    // minute that is not a multiple of ten.
    static bool isDroppedLabel(uint8_t f, uint8_t s, uint8_t m);

  private:
    TimecodeRate rate_ = TimecodeRate::Auto;
    bool seenThirtyLabel_ = false;
    bool havePrevious_ = false;
    bool settling_ = false;
    int64_t settleFrom_ = kNoStamp;
    int64_t previousFrame_ = 0;
    int64_t previousMinutes_ = 0;
    int64_t previousStamp_ = 0;
    bool previousDrop_ = false;
    int previousBase_ = 0;
    double fps_ = 0;
    int64_t checked_ = 0;
    int64_t jumps_ = 0;
    int64_t repeats_ = 0;
    int64_t wrongDropLabels_ = 0;
    uint64_t revision_ = 0;
};

}  // namespace kt1
