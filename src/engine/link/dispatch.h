#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "engine/base/frame.h"

namespace kt1 {

// The texts and flags the dispatcher derives for the frame being handled. They live for the
// whole run and are overwritten by each frame.
struct FrameTexts {
    // The frame's line as the trace ring shows it. The analyser makes both lines only when
    // something needs them (Analyser::texts() makes them when read).
    std::string FrameLine;
    // The frame before: its command trace line if it was traced, else its FrameLine; the
    // no-reply line once its command is known to have had no reply.
    std::string PreviousFrameLine;
    std::string DecodedName;
    int StatusStart = 0;
    bool PositionFrame = false;

    FrameTexts();
};

// Appends "C: " for a command or "D: " for a reply, then every byte and a blank after each.
void appendFrameLine(const Frame& frame, std::string& out);
// The longest line appendFrameLine makes.
inline constexpr size_t kLongestFrameLine = 3 + 3 * static_cast<size_t>(kMaxFrameLength);
// Writes appendFrameLine's text from `to` on, which must have room for kLongestFrameLine + 1
// bytes; returns where the line ends.
char* writeFrameLine(const Frame& frame, char* to);

// Width of " SS.mmm   ", the seconds stamp before a frame's line in the trace ring.
inline constexpr size_t kStampWidth = 10;
// Appends the frame's line as the trace ring shows it: " SS.mmm   ", then appendFrameLine's.
void appendStampedFrameLine(const Frame& frame, const char (&seconds)[6], std::string& out);
// The longest line appendStampedFrameLine makes.
inline constexpr size_t kLongestStampedLine = kStampWidth + kLongestFrameLine;
// Writes appendStampedFrameLine's text from `to` on, which must have room for
// kLongestStampedLine + 1 bytes; returns where the line ends.
char* writeStampedFrameLine(const Frame& frame, const char (&seconds)[6], char* to);

// The display a frame is routed to before it enters its table; at most one applies.
enum class Route { None, TrackArmCommand, Position, Status, TrackArmTally, Dd35 };
Route routeOf(const Frame& frame);

// The table's name in kt1dump's output and the state dump: "short_commands", "long_messages",
// "short_replies".
std::string_view tableName(TableId table);

}  // namespace kt1
