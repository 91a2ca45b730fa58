#pragma once

#include <string>

#include "engine/link/transmit_buffer.h"

namespace kt1 {

// What controller mode reads from, and the little it changes in, the rest of the analyser.
// The analyser implements it; engine tests fake it.
class ControlContext : public LinkSelection {
  public:
    // No polling at all without an open serial port, whichever link is checked.
    virtual bool serialPortOpen() const = 0;

    // Reply bookkeeping of the tables: a command seen on the link still awaits its reply.
    virtual bool awaitingReply() const = 0;
    virtual int replyWait() const = 0;
    // One tick of the reply wait has passed (ReplyWait - 1).
    virtual void replyWaitTick() = 0;

    // The track-arm format and the main window's caption that follows it.
    virtual int trackArmType() const = 0;
    virtual void setTrackArmType(int value) = 0;

    // The main window's position text and whether that position was drop-frame.
    virtual const std::string& positionText() const = 0;
    virtual bool dropFrame() const = 0;

    // The status request 61 20 0F is on its way: its return starts at status byte 0.
    virtual void statusRequested() = 0;
};

// The service windows' turns in the polling tick. Each step puts its request into the buffer
// and sends it itself; the defaults stand for windows that are hidden or idle.
class PollSeams {
  public:
    virtual ~PollSeams() = default;
    // Status window shown with "On" lit: sends its report request. True when it sent.
    virtual bool statusWindowStep(TransmitBuffer& tx) {
        (void)tx;
        return false;
    }
    // Data window shown and running: its request step. True when it sent a read request.
    virtual bool dataWindowStep(TransmitBuffer& tx) {
        (void)tx;
        return false;
    }
    // The clip window's periodic step, while it is shown: true when it put a request of its
    // own into the buffer (not yet sent).
    virtual bool dd35Step(TransmitBuffer& tx) {
        (void)tx;
        return false;
    }
};

}  // namespace kt1
