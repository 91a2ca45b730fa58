#include "engine/link/dispatch.h"

#include <array>
#include <cstring>

#include "engine/base/codes.h"
#include "engine/base/hex.h"

namespace kt1 {

FrameTexts::FrameTexts() {
    // Room for the longest line any trace step composes, so frames never reallocate.
    FrameLine.reserve(512);
    PreviousFrameLine.reserve(512);
    DecodedName.reserve(64);
}

namespace {

// "XY " for every byte, padded to four so one 32-bit store writes a byte's text (the fourth
// character is overwritten by the next byte or lies past the line's end).
struct SpacedHexTable {
    std::array<std::array<char, 4>, 256> texts{};
    constexpr SpacedHexTable() {
        for (size_t i = 0; i < 256; ++i)
            texts[i] = {kHex.digits[i][0], kHex.digits[i][1], ' ', ' '};
    }
};
constexpr SpacedHexTable kSpacedHex{};

// writeFrameLine's text, inline where the lines below make it.
inline char* writeLine(const Frame& frame, char* p) {
    *p++ = frame.isReply() ? 'D' : 'C';
    *p++ = ':';
    *p++ = ' ';
    for (int i = 0; i < frame.length; ++i) {
        std::memcpy(p, kSpacedHex.texts[frame.bytes[static_cast<size_t>(i)]].data(), 4);
        p += 3;
    }
    return p;
}

}  // namespace

char* writeFrameLine(const Frame& frame, char* p) {
    return writeLine(frame, p);
}

// Both are made in a buffer on the stack and appended once: they run for every frame.
void appendFrameLine(const Frame& frame, std::string& out) {
    char line[kLongestStampedLine + 1];
    const char* end = writeLine(frame, line);
    out.append(line, static_cast<size_t>(end - line));
}

char* writeStampedFrameLine(const Frame& frame, const char (&seconds)[6], char* to) {
    to[0] = ' ';
    std::memcpy(to + 1, seconds, 6);
    std::memcpy(to + 7, "   ", 3);
    return writeLine(frame, to + kStampWidth);
}

void appendStampedFrameLine(const Frame& frame, const char (&seconds)[6], std::string& out) {
    char line[kLongestStampedLine + 1];
    const char* end = writeStampedFrameLine(frame, seconds, line);
    out.append(line, static_cast<size_t>(end - line));
}

std::string_view tableName(TableId table) {
    switch (table) {
        case TableId::ShortCommands:
            return "short_commands";
        case TableId::LongMessages:
            return "long_messages";
        case TableId::ShortReplies:
            return "short_replies";
    }
    return {};
}

Route routeOf(const Frame& frame) {
    using namespace cmd2;
    const uint8_t c2 = frame.cmd2();
    switch (frame.group()) {
        case group::kPresetSelect:
            return c2 == kEditPreset ? Route::TrackArmCommand : Route::None;
        case group::kSenseReturn:
            switch (c2) {
                case kTimer1:
                case kTimer2:
                case kLtcTime:
                case kVitcTime:
                case kCorrectedLtcTime:
                case kCorrectedVitcTime:
                case kXmcPositionStatus:
                    return Route::Position;
                case kStatusSense:
                    return Route::Status;
                case kEditPresetTally:
                    return Route::TrackArmTally;
                case kDd35CurrentId:
                case kDd35FirstNextId:
                case kDd35FirstNextDelId:
                case kDd35FirstNextAddId:
                    return Route::Dd35;
                default:
                    return Route::None;
            }
        case group::kMakerReply:
            return c2 == kQxPositionStatus ? Route::Position : Route::None;
        default:
            return Route::None;
    }
}

}  // namespace kt1
