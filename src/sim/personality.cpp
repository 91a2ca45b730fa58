#include "sim/personality.h"

#include <array>
#include <cstdio>

#include "engine/base/frame.h"
#include "engine/protocol/device_types.h"

namespace kt1::sim {

namespace {

// The types are keys of the vocabulary's device-type table, so the analyser names them.
constexpr Personality kPersonalities[] = {
    {"ideal", "every command answered at once and perfectly (the default)", 0x20, 0x25, 0, false,
     false, false, true, true, false, 0, false, -1, -1, false, false, 0.0},
    {"vtr",
     "a tape machine: status 5 frames late, locate and cued bits, LTC or VITC by speed, tape "
     "stays out after eject, local from the front panel (--local-at)",
     0xB0, 0x10, 5, true, true, true, true, true, false, 0, false, -1, -1, false, false, 0.0},
    {"server",
     "a disk recorder: instant locate, no local mode, Nak 01 for tape-only commands, first "
     "reply 100 ms late, the first controller owns the channel",
     0xD0, 0x30, 0, true, false, false, false, false, true, 100'000, true, -1, -1, false, false,
     0.0},
    {"slow", "replies 5.5 to 9.5 ms after the command, near and past the 9 ms deadline", 0x20, 0x51,
     0, false, false, false, true, true, false, 0, false, 5'500, 9'500, false, false, 0.0},
    {"quirky",
     "status start nibble ignored, transport bits flicker for a frame, now and then a reply "
     "with a bad checksum",
     0x20, 0x41, 0, false, false, false, true, true, false, 0, false, -1, -1, true, true, 0.02},
    {"frozen", "fault: its position never moves", 0x20, 0x25, 0, false, false, false, true, true,
     false, 0, false, -1, -1, false, false, 0.0, Fault::FrozenTimecode},
    {"double", "fault: its position counts two frames a frame", 0x20, 0x25, 0, false, false, false,
     true, true, false, 0, false, -1, -1, false, false, 0.0, Fault::DoubleRateTimecode},
    {"reverse", "fault: jog, vari-play and shuttle always run in reverse", 0x20, 0x25, 0, false,
     false, false, true, true, false, 0, false, -1, -1, false, false, 0.0,
     Fault::ReverseOnlySpeeds},
    {"badnak", "fault: Nak 02 for an unknown command, Nak 00 for a bad checksum", 0x20, 0x25, 0,
     false, false, false, true, true, false, 0, false, -1, -1, false, false, 0.0,
     Fault::InvalidNakReasons},
    {"echo", "fault: the machine port sends every byte back (two-wire adapter)", 0x20, 0x25, 0,
     false, false, false, true, true, false, 0, false, -1, -1, false, false, 0.0,
     Fault::EchoingLine},
    {"dead", "fault: never answers", 0x20, 0x25, 0, false, false, false, true, true, false, 0,
     false, -1, -1, false, false, 0.0, Fault::Dead},
    {"pauses", "fault: a 12 ms pause inside every reply", 0x20, 0x25, 0, false, false, false, true,
     true, false, 0, false, -1, -1, false, false, 0.0, Fault::PausedReplies},
    {"nocue", "fault: a cue is acknowledged and never done", 0x20, 0x25, 0, false, false, false,
     true, true, false, 0, false, -1, -1, false, false, 0.0, Fault::CueNeverCompletes},
    {"local", "fault: left under local control (front-panel switch)", 0x20, 0x25, 0, false, false,
     false, true, true, false, 0, false, -1, -1, false, false, 0.0, Fault::LocalMode},
    {"odetics", "a clip server speaking the Odetics extensions: clip list, clip times, events",
     0xD0, 0x10, 0, true, false, false, false, false, true, 0, false, -1, -1, false, false, 0.0},
    {"amp", "an AMP server: playlist, loop and stop modes, clip skips and listing", 0xF0, 0xE0, 0,
     true, false, false, false, false, true, 0, false, -1, -1, false, false, 0.0},
    {"vdcp",
     "a VDCP server on the same port: play, stop, record, cue, status, position, clip list; 9-pin "
     "gets Nak",
     0xA0, 0x50, 0, true, false, false, false, false, true, 0, false, -1, -1, false, false, 0.0},
};

}  // namespace

std::span<const Personality> personalities() {
    return kPersonalities;
}

const Personality* findPersonality(const std::string& name) {
    for (const Personality& p : kPersonalities) {
        if (name == p.name) return &p;
    }
    return nullptr;
}

const Personality& idealPersonality() {
    return kPersonalities[0];
}

std::string personalityList() {
    std::string out;
    for (const Personality& p : kPersonalities) {
        // The type's name as the analyser shows it, without the standard (that follows --fps).
        std::string type;
        typeName(Frame::make(0x12, 0x11, {static_cast<uint8_t>(p.typeFamily | 0x04), p.typeModel}),
                 false, type);
        char line[400];
        std::snprintf(line, sizeof line, "%-7s %-9s %s\n", p.name, type.c_str(), p.models);
        out += line;
    }
    return out;
}

}  // namespace kt1::sim
