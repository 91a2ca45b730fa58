#pragma once

#include <cstdint>

#include "engine/base/read_stamp.h"

namespace kt1 {

// What a command broke of the controller's rules; the times are kNoStamp for a rule it kept.
struct RuleBreach {
    int64_t gapMicros = kNoStamp;         // the pause inside the command
    int64_t unansweredMicros = kNoStamp;  // since the last byte of the unanswered one
    int64_t afterNakMicros = kNoStamp;    // since the last byte of the Nak
    bool any() const {
        return gapMicros != kNoStamp || unansweredMicros != kNoStamp || afterNakMicros != kNoStamp;
    }
};

enum class TimecodeFault { None, Jump, Repeat, WrongDropLabel };

// A position reply weighed against the one before it while the machine plays.
struct TimecodeCheck {
    TimecodeFault fault = TimecodeFault::None;
    int64_t advance = 0;  // frames between the two labels
    double expected = 0;  // frames that elapsed between the two stamps
};

// What line health found in one frame beside its exchange (whose reply time says itself
// whether it was late): the rules a command broke, a position reply's timecode fault. Empty
// for a frame of unstamped input, which is not judged.
struct FrameVerdict {
    RuleBreach breach;
    TimecodeCheck timecode;
};

}  // namespace kt1
