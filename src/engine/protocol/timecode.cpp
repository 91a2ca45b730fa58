#include "engine/protocol/timecode.h"

#include "engine/protocol/text.h"

namespace kt1 {
namespace {

constexpr uint8_t kDropFrameBit = 0x40;  // in the frames byte
constexpr uint8_t kMarkerBit = 0x80;     // in the hours byte

void appendTwoDigits(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>('0' + v / 10));
    out.push_back(static_cast<char>('0' + v % 10));
}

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

void gettime(uint32_t msSinceMidnight, std::string& out) {
    const uint32_t ms = msSinceMidnight % 86'400'000u;
    out.clear();
    appendTwoDigits(out, ms / 3'600'000u);
    out.push_back(':');
    appendTwoDigits(out, ms / 60'000u % 60);
    out.push_back(':');
    appendTwoDigits(out, ms / 1000u % 60);
    out.push_back('.');
    const uint32_t milli = ms % 1000;
    out.push_back(static_cast<char>('0' + milli / 100));
    appendTwoDigits(out, milli % 100);
}

}  // namespace kt1
