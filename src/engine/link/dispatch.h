#pragma once

#include <string>
#include <string_view>

#include "engine/link/frame.h"

namespace kt1 {

// The texts and flags the dispatcher derives for the frame being handled. They live for the
// whole run and are overwritten by each frame.
struct FrameTexts {
    std::string FrameLine;
    std::string PreviousFrameLine;
    std::string DecodedName;
    int StatusStart = 0;
    bool PositionFrame = false;

    FrameTexts();
};

// Appends "C: " for a command or "D: " for a reply, then every byte and a blank after each.
void appendFrameLine(const Frame& frame, std::string& out);

// The display a frame is routed to before it enters its table; at most one applies.
enum class Route { None, TrackArmCommand, Position, Status, TrackArmTally, Dd35 };
Route routeOf(const Frame& frame);

// A short command that acts on the machine: its name goes to the Last Command label and the
// command trace. The naming step takes requests out again.
bool isActionCommand(const Frame& frame);

// The table a frame enters: long frames (eight bytes or more), short replies, short commands.
enum class TableId { ShortCommands, LongMessages, ShortReplies };
inline TableId tableOf(const Frame& frame) {
    if (frame.length >= 8) return TableId::LongMessages;
    return frame.isReply() ? TableId::ShortReplies : TableId::ShortCommands;
}
// The table's name in kt1dump's output and the state dump: "short_commands", "long_messages",
// "short_replies".
std::string_view tableName(TableId table);

}  // namespace kt1
