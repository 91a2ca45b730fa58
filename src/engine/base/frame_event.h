#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/base/frame.h"
#include "engine/base/read_stamp.h"

namespace kt1 {

// One byte on the line at 38400 baud with a start, parity and stop bit: 11 bits, 286.5 us.
inline constexpr int64_t kByteNanos = 286458;
// How long `bytes` characters take on the line, in microseconds.
constexpr int64_t charactersMicros(int64_t bytes) {
    return (bytes * kByteNanos + 500) / 1000;
}

// When a byte had crossed the line. It came no later than these times, and no earlier than
// them less earlyMicros (how much sooner the read that carried it may have been ready).
struct ByteTime {
    int64_t steadyMicros = kNoStamp;  // steady clock: differences are real durations
    int64_t epochMicros = kNoStamp;   // wall clock, microseconds since 1970
    int64_t msOfDay = kNoStamp;       // local time of day, as the traces show it
    int64_t earlyMicros = 0;          // kUnknownUncertainty: no bound

    bool timed() const { return steadyMicros != kNoStamp; }
    bool bounded() const { return earlyMicros != kUnknownUncertainty; }
};

// The time of a byte read at `stamp` with `after` more bytes behind it in that read: a read
// returns once its last byte is in, so each byte before it came a character's time earlier.
inline ByteTime byteTimeOf(const ReadStamp& stamp, int64_t after) {
    ByteTime t;
    const int64_t sooner = charactersMicros(after);
    if (stamp.steadyMicros != kNoStamp) t.steadyMicros = stamp.steadyMicros - sooner;
    if (stamp.epochMicros != kNoStamp) t.epochMicros = stamp.epochMicros - sooner;
    t.msOfDay = stamp.msOfDay;
    if (t.msOfDay != kNoStamp && !stamp.fixedTimeOfDay && sooner > 0) {
        // The whole milliseconds the wall clock stepped back, so a byte's time of day and its
        // epoch time name the same millisecond (without an epoch time, whole milliseconds of
        // the step only).
        const auto floorMs = [](int64_t us) { return us >= 0 ? us / 1000 : -((-us + 999) / 1000); };
        const int64_t back = stamp.epochMicros != kNoStamp
                                 ? floorMs(stamp.epochMicros) - floorMs(t.epochMicros)
                                 : sooner / 1000;
        t.msOfDay -= back;
        if (t.msOfDay < 0) t.msOfDay += 86400000;
    }
    t.earlyMicros = stamp.precision.micros;
    return t;
}

enum class FrameDirection : uint8_t { Command, Reply };
inline FrameDirection directionOf(const Frame& frame) {
    return frame.isReply() ? FrameDirection::Reply : FrameDirection::Command;
}
// "command" or "reply".
inline std::string_view directionName(FrameDirection direction) {
    return direction == FrameDirection::Reply ? "reply" : "command";
}

struct Exchange;

// A frame as the analyser handled it, with the times its bytes came. Listeners hear one for
// every accepted frame, in the order of the link.
struct FrameEvent {
    const Frame& frame;
    // The table it entered.
    TableId table;
    // Its decoded name as the table shows it (without the timecode the Last Command label
    // adds or the offset the command trace adds). Empty unless the listener wants texts.
    std::string_view decodedName;
    // 1 for the first frame since the analyser was made.
    uint64_t number = 0;
    FrameDirection direction = FrameDirection::Command;
    ByteTime first;  // its first byte
    ByteTime last;   // its last byte
    // The longest silence between two of its bytes beyond their own character time (0 when
    // they came back to back or untimed).
    int64_t gapMicros = 0;
    // The looser of the reads that carried it.
    StampPrecision precision{};
    // For a reply: the exchange it completes (null when it answered no command).
    const Exchange* exchange = nullptr;
};

using HandledFrame = FrameEvent;

// A VDCP message cut out before the assembler, as listeners hear it. VDCP messages are numbered
// among themselves, from 1, apart from the frames.
struct VdcpEvent {
    const uint8_t* bytes = nullptr;
    size_t n = 0;
    std::string_view name;
    uint64_t number = 0;
    // A command, or what answers one (Ack, Nak, a sense request's return).
    FrameDirection direction = FrameDirection::Command;
    ByteTime first;
    ByteTime last;
    StampPrecision precision{};
    // For an answer: the exchange it completes (null when it answered no command).
    const Exchange* exchange = nullptr;
};

}  // namespace kt1
