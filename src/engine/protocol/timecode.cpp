#include "engine/protocol/timecode.h"

#include "engine/base/hex.h"
#include "engine/protocol/text.h"

namespace kt1 {
namespace {

constexpr uint8_t kMarkerBit = 0x80;  // in the hours byte

}  // namespace

char* writeTimecode(uint8_t frames, uint8_t seconds, uint8_t minutes, uint8_t hours, bool dropFrame,
                    char* to) {
    const char separator = dropFrame ? ';' : ':';
    const uint8_t fields[4] = {
        static_cast<uint8_t>(hours & 0x3F), static_cast<uint8_t>(minutes & 0x7F),
        static_cast<uint8_t>(seconds & 0x7F), static_cast<uint8_t>(frames & 0x3F)};
    for (size_t i = 0; i < 4; ++i) {
        if (i > 0) *to++ = separator;
        *to++ = kHex.digits[fields[i]][0];
        *to++ = kHex.digits[fields[i]][1];
    }
    if (hours & kMarkerBit) *to++ = '*';
    return to;
}

void sony2string(uint8_t frames, uint8_t seconds, uint8_t minutes, uint8_t hours, bool dropFrame,
                 std::string& out) {
    char text[kLongestTimecodeText];
    out.append(text, static_cast<size_t>(
                         writeTimecode(frames, seconds, minutes, hours, dropFrame, text) - text));
}

void gettc(const Frame& frame, bool& dropFrame, std::string& out) {
    dropFrame = (frame.data(0) & kDropFrameBit) != 0;
    sony2string(frame.data(0), frame.data(1), frame.data(2), frame.data(3), dropFrame, out);
}

}  // namespace kt1
