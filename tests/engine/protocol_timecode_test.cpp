#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/protocol/timecode.h"

namespace kt1 {
namespace {

TEST(Timecode, PositionShowsBcdFieldsWithDropFrameAndMarker) {
    struct Case {
        std::vector<uint8_t> data;
        std::string expected;
        bool drop;
    };
    const std::vector<Case> cases = {
        {{0x00, 0x00, 0x00, 0x01}, " 01:00:00:00", false},
        {{0x40, 0x00, 0x00, 0x01}, " 01;00;00;00", true},
        {{0x00, 0x00, 0x00, 0x81}, " 01:00:00:00*", false},
        {{0x25, 0x59, 0x59, 0x23}, " 23:59:59:25", false},
        {{0x00, 0x00, 0x00, 0x80}, " 00:00:00:00*", false},
        {{0x80, 0x80, 0x00, 0x00}, " 00:00:00:00", false},  // masked flag bits
        {{0xFF, 0xFF, 0xFF, 0x7F}, " 3F;7F;7F;3F", true},   // not BCD: letters show as they are
        {{0x00, 0x00, 0x7A, 0x00}, " 00:7A:00:00", false},
        {{0x12}, " 00:00:00:12", false},  // missing bytes read as 0
    };
    PositionDisplay position;
    EXPECT_EQ(position.label(), " 01:00:00:00*");
    for (const Case& c : cases) {
        Frame f = Frame::make(static_cast<uint8_t>(0x70 | c.data.size()), 0x04);
        for (size_t i = 0; i < c.data.size(); ++i) f.bytes[2 + i] = c.data[i];
        position.updposition(f);
        EXPECT_EQ(position.label(), c.expected);
        EXPECT_EQ(position.DropFrame(), c.drop) << c.expected;
    }
}

}  // namespace
}  // namespace kt1
