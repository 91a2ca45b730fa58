#pragma once

#include <cstdint>
#include <deque>
#include <iterator>
#include <vector>

#include "engine/base/frame.h"
#include "sim/dialect_server.h"
#include "sim/periodic.h"
#include "sim/rng.h"
#include "sim/tape_timecode.h"
#include "sim/tape_transport.h"

namespace kt1::sim {

struct ControllerConfig {
    uint64_t seed = 1;
    // Position requests per second; 0 asks once per video frame.
    double positionPerSecond = 0;
    double statusPerSecond = 5;
    // Time-sense flags of the position request: 01 LTC, 02 VITC, 04 timer 1, 08 timer 2.
    uint8_t positionFlags = 0x01;
    // Drive the transport now and then, or only poll.
    bool drive = true;
    // What the machine speaks: a VDCP server is asked and driven in VDCP.
    DialectServer::Kind dialect = DialectServer::Kind::None;
};

// A simulated edit controller: asks the device type at start, polls position and status at
// fixed rates and now and then drives the transport (play, stop, locate, jog, shuttle, wind,
// an edit). Its choices come from its seed, so a run repeats exactly. To a VDCP server it
// speaks VDCP: the device type, port status and position polls, and cue, play and stop; a
// clip server (Odetics or AMP) is also asked for its clip list in its own commands.
class SimController {
  public:
    SimController(const ControllerConfig& config, FrameRate rate, Transport::Tape tape);

    // When the controller next has something to send.
    int64_t nextDueUs() const;
    // Appends the commands due at this time, in the order they are sent.
    void due(int64_t nowUs, std::vector<Frame>& out);
    // What came back for a command; reply is null when none came or it was damaged.
    void onReply(const Frame& command, const Frame* reply);
    // The position request it polls with, in the machine's dialect.
    Frame positionRequest() const;

  private:
    bool vdcp() const { return config_.dialect == DialectServer::Kind::Vdcp; }
    void planAction(int64_t nowUs);
    void planVdcpAction(int64_t nowUs);
    // In time order: a command scripted for later than one already waiting goes behind it.
    void script(int64_t atUs, const Frame& f) {
        auto at = script_.end();
        while (at != script_.begin() && std::prev(at)->atUs > atUs) --at;
        script_.insert(at, {atUs, f});
    }
    Frame timecodeCommand(uint8_t cmd1, uint8_t cmd2, int64_t frame) const;

    ControllerConfig config_;
    FrameRate rate_;
    Transport::Tape tape_;
    Rng rng_;
    Periodic position_;
    Periodic status_;
    int64_t nextActionUs_;
    bool typeAsked_ = false;
    bool firstActionDone_ = false;
    int64_t lastPosition_ = -1;
    struct Timed {
        int64_t atUs;
        Frame frame;
    };
    std::deque<Timed> script_;
};

}  // namespace kt1::sim
