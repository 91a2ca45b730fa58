#include "engine/protocol/timecode.h"

#include "engine/protocol/text.h"

namespace kt1 {
namespace {

constexpr uint8_t kMarkerBit = 0x80;  // in the hours byte

}  // namespace

void sony2string(uint8_t frames, uint8_t seconds, uint8_t minutes, uint8_t hours, bool dropFrame,
                 std::string& out) {
    appendHexQuad(out, hours & 0x3F, minutes & 0x7F, seconds & 0x7F, frames & 0x3F,
                  dropFrame ? ';' : ':');
    if (hours & kMarkerBit) out.push_back('*');
}

void gettc(const Frame& frame, bool& dropFrame, std::string& out) {
    dropFrame = (frame.data(0) & kDropFrameBit) != 0;
    sony2string(frame.data(0), frame.data(1), frame.data(2), frame.data(3), dropFrame, out);
}

}  // namespace kt1
