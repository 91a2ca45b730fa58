#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "sim/fault_personality.h"

namespace kt1::sim {

// What makes one simulated machine behave like a kind of real one: a row of data. The
// behaviours it switches live in the machine and the link; `ideal` switches none of them.
struct Personality {
    const char* name;
    const char* models;  // one line for --list-machines
    // Device type as the type reply carries it (family with a standard nibble, model).
    uint8_t typeFamily;
    uint8_t typeModel;
    // The transport bits (play, record, stop ...), edit and EE of the status follow a command
    // this many video frames late (0: at once).
    int statusLagFrames;
    // Status byte 4 bit 0 while the machine cues to a locate point.
    bool locateBit;
    // 61 0C 03 answers with LTC above a quarter of play speed, VITC below and in still, and
    // the corrected LTC only when neither reads.
    bool sourceBySpeed;
    // An ejected cassette stays out: no tape until the end of the run.
    bool tapeStaysOut;
    // Local enable and disable are known (a front panel with a local switch); without it,
    // 00 0C and 00 1D get Nak 01.
    bool hasLocal;
    // Tape-only commands (eject, standby, tension release, anti-clog) are known.
    bool tapeCommands;
    // Locate lands at once (a disk seeks), cued.
    bool instantLocate;
    // The first reply after the port opens comes this late (0: as any other).
    int64_t firstReplyUs;
    // The first controller that talks to the machine owns it; others get no answer.
    bool firstControllerOwns;
    // Reply delay, from a command's last byte, drawn between these for every reply; -1 takes
    // the link's --reply-delay.
    int64_t replyMinUs;
    int64_t replyMaxUs;
    // 61 20 XY answers from status byte 0 whatever X asks.
    bool statusStartIgnored;
    // Transport bits of status byte 1 show the old and the new state together for a frame
    // after a command changes them.
    bool flicker;
    // Probability that a reply leaves with a wrong checksum.
    double replyChecksumError;
    // A fault it has on purpose, to show a device test catching it.
    Fault fault = Fault::None;
};

std::span<const Personality> personalities();
// The personality of this name, or null.
const Personality* findPersonality(const std::string& name);
const Personality& idealPersonality();
// One line per personality: its name, its device type's name and what it models.
std::string personalityList();

}  // namespace kt1::sim
