#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/base/frame.h"

namespace kt1 {

class TraceRing;

// Ties the traces to one chosen message: the frame's CMD-1 high nibble (group and direction)
// and its CMD-2. While Trace All runs, each match restarts the ring; while the command trace
// runs armed, lines are written from a match on for as long as the countdown lasts.
class Trigger {
  public:
    // The message and the length loaded when the trigger was last armed.
    uint8_t triggerCmd1() const { return TriggerCmd1_; }
    uint8_t triggerCmd2() const { return TriggerCmd2_; }
    int triggerLength() const { return TriggerLength_; }
    // Frames still to trace since the last match.
    int countdownLeft() const { return TriggerCountdown_; }
    // Lines go to the command trace.
    bool traceGate() const { return TraceGate_; }
    // The check mark of the Tools menu's "Trigger".
    bool armed() const { return armed_; }

    // The fields of "Define Trace Parameters"; they keep their last values for the run.
    const std::string& cmd1() const { return cmd1_; }
    const std::string& cmd2() const { return cmd2_; }
    const std::string& tracelength() const { return tracelength_; }
    // Taken when the trigger is next armed.
    void setFields(std::string cmd1, std::string cmd2, std::string tracelength) {
        cmd1_ = std::move(cmd1);
        cmd2_ = std::move(cmd2);
        tracelength_ = std::move(tracelength);
    }

    bool matches(const Frame& frame) const {
        return (frame.cmd1() & 0xF0) == (TriggerCmd1_ & 0xF0) && frame.cmd2() == TriggerCmd2_;
    }

    // "Trigger": disarms when armed; otherwise loads the fields and arms when the length is
    // not 0. A length that is not a decimal number leaves it disarmed and returns the
    // message for the user in error.
    bool toggleTrigger(std::string& error);
    // "Set Trigger", after the dialog has closed: always reloads the fields.
    bool reloadTrigger(std::string& error) {
        armed_ = false;
        return toggleTrigger(error);
    }

    // A trace was switched on: the gate is open unless the trigger is armed.
    void traceStarted() { TraceGate_ = !armed_; }

    // Per frame, before its line enters the ring.
    void ringCheck(const Frame& frame, bool traceAllOn, TraceRing& ring);
    void countdown();
    // Per frame that goes to the command trace, before deciding whether to write.
    void gateCheck(const Frame& frame);

    // Value of a two-character field: upper-cased, each character's code minus 48, less 7
    // more past "9"; out of 0..255 gives 0. Unfilled positions count as blanks.
    static int twoCharValue(std::string_view text);

    // Matching frames that opened the gate since start: a window tells a trigger that fired
    // from one still waiting, however briefly the gate stayed open.
    uint64_t firings() const { return firings_; }

  private:
    uint8_t TriggerCmd1_ = 0;
    uint8_t TriggerCmd2_ = 0;
    int TriggerLength_ = 0;
    int TriggerCountdown_ = 0;
    bool TraceGate_ = false;
    bool armed_ = false;
    std::string cmd1_ = "00";
    std::string cmd2_ = "00";
    std::string tracelength_ = "000";
    uint64_t firings_ = 0;
};

}  // namespace kt1
