#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/line_error.h"
#include "engine/base/read_stamp.h"
#include "engine/health/controller_rules.h"
#include "engine/health/reply_timing.h"
#include "engine/health/timecode_continuity.h"

namespace kt1 {

// Microseconds as milliseconds with one decimal ("12.3").
void appendMillis(std::string& out, int64_t micros);

// "serial", "usb adapter", "network" or "recorded".
std::string_view linkKindName(LinkKind link);
// How precise the times of a capture of this link are, from the name it was recorded under
// ("tcp ...", "udp ...": an interface's batches; a device or a tap: a serial port; anything
// else, such as a simulator's run: the recorded times as they are).
StampPrecision recordedPrecision(std::string_view linkName);

// The trace's words for what a command broke ("pause of 15.2 ms inside a command; ...").
std::string controllerBreachText(const ControllerRules::Breach& breach);

// The health of the monitored line, from the exchanges and the frames' times: reply times,
// the controller's polling rhythm and rules, timecode continuity and the receiver's line
// errors.
class LineHealth {
  public:
    // A read arrived over a link whose stamps are this precise (timed: it carried a stamp).
    void noteRead(bool timed, StampPrecision precision) {
        if (!timed) return;
        stamped_ = true;
        precision_ = precision;
    }
    // The link of the latest stamped read and how precise its stamps are.
    StampPrecision precision() const { return precision_; }
    // True once any stamped byte has arrived.
    bool stamped() const { return stamped_; }

    void noteLineError(LineError error);
    int64_t lineErrors(LineError error) const { return lineErrors_[static_cast<size_t>(error)]; }
    int64_t lineErrorsTotal() const;

    ReplyTiming& timing() { return timing_; }
    const ReplyTiming& timing() const { return timing_; }
    TimecodeContinuity& continuity() { return continuity_; }
    const TimecodeContinuity& continuity() const { return continuity_; }
    ControllerRules& rules() { return rules_; }
    const ControllerRules& rules() const { return rules_; }

  private:
    StampPrecision precision_{};
    bool stamped_ = false;
    std::array<int64_t, 3> lineErrors_{};
    ReplyTiming timing_;
    TimecodeContinuity continuity_;
    ControllerRules rules_;
};

}  // namespace kt1
