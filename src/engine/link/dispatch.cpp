#include "engine/link/dispatch.h"

#include "engine/link/hex.h"

namespace kt1 {

FrameTexts::FrameTexts() {
    // Room for the longest line any trace step composes, so frames never reallocate.
    FrameLine.reserve(512);
    PreviousFrameLine.reserve(512);
    DecodedName.reserve(64);
}

void composeFrameLine(const Frame& frame, std::string& out) {
    // Built in one buffer and assigned once: this runs for every frame.
    char line[3 + 3 * kMaxFrameLength];
    line[0] = frame.isReply() ? 'D' : 'C';
    line[1] = ':';
    line[2] = ' ';
    size_t n = 3;
    for (int i = 0; i < frame.length; ++i) {
        const auto& d = kHex.digits[frame.bytes[static_cast<size_t>(i)]];
        line[n++] = d[0];
        line[n++] = d[1];
        line[n++] = ' ';
    }
    out.assign(line, n);
}

bool isActionCommand(const Frame& frame) {
    switch (frame.group()) {
        case 0x0:
        case 0x2:
        case 0x4:
            return true;
        case 0x8:
            return frame.cmd2() >= 0x80;
        case 0xC:
            return frame.cmd2() != 0x59;
        default:
            return false;
    }
}

Route routeOf(const Frame& frame) {
    const uint8_t c2 = frame.cmd2();
    switch (frame.group()) {
        case 0x4:
            return c2 == 0x30 ? Route::TrackArmCommand : Route::None;
        case 0x7:
            switch (c2) {
                case 0x00:
                case 0x01:
                case 0x04:
                case 0x06:
                case 0x14:
                case 0x16:
                case 0x1E:
                    return Route::Position;
                case 0x20:
                    return Route::Status;
                case 0x30:
                    return Route::TrackArmTally;
                case 0x81:
                case 0x82:
                case 0x84:
                case 0x86:
                    return Route::Dd35;
                default:
                    return Route::None;
            }
        case 0x9:
            return c2 == 0x01 ? Route::Position : Route::None;
        default:
            return Route::None;
    }
}

}  // namespace kt1
