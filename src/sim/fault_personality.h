#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/base/frame.h"
#include "sim/tape_timecode.h"

namespace kt1::sim {

// A fault a machine has on purpose, so that a device test can be seen to catch it: each is
// one personality of its own (see the list of personalities).
enum class Fault : uint8_t {
    None,
    FrozenTimecode,      // every position reply gives the first one's time
    DoubleRateTimecode,  // the position counts two frames for each frame the tape moves
    ReverseOnlySpeeds,   // every jog, vari-play and shuttle runs in reverse
    InvalidNakReasons,   // Nak 02 for an unknown command, Nak 00 for a bad checksum
    EchoingLine,         // the machine port sends the controller's bytes back (two-wire)
    Dead,                // the machine never answers
    PausedReplies,       // a pause of kReplyPauseUs after the second byte of every reply
    CueNeverCompletes,   // a cue is acknowledged and never done
    LocalMode,           // the machine starts under local control (front-panel switch)
};

inline constexpr int64_t kReplyPauseUs = 12'000;

// A command as a machine with this fault takes it; `ignored` when it Acks and does nothing.
Frame faultyCommand(Fault fault, const Frame& command, bool& ignored);

// The replies of a machine with this fault: what it sends instead of `reply`.
class FaultyReplies {
  public:
    FaultyReplies(Fault fault, FrameRate rate) : fault_(fault), rate_(rate) {}
    Frame operator()(const Frame& reply);

  private:
    Fault fault_;
    FrameRate rate_;
    // The first position reported: what stays frozen, or where the double count starts.
    std::optional<std::array<uint8_t, 4>> first_;
};

}  // namespace kt1::sim
