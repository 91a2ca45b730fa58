#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/protocol/device_types.h"

namespace kt1 {
namespace {

struct TypeCase {
    Frame reply;
    bool dropFrame;
    std::string expected;
};

TEST(DeviceTypes, ModelVariantAndStandard) {
    const std::vector<TypeCase> cases = {
        {Frame::make(0x12, 0x11, {0x20, 0x25}), false, "BVW-75 NTSC nd"},
        {Frame::make(0x12, 0x11, {0x20, 0x25}), true, "BVW-75 NTSC d"},
        {Frame::make(0x12, 0x11, {0x21, 0x25}), true, "BVW-75 PAL"},
        {Frame::make(0x12, 0x11, {0x22, 0x25}), false, "BVW-75 Film"},
        {Frame::make(0x12, 0x11, {0x24, 0x25}), false, "BVW-75"},
        {Frame::make(0x12, 0x11, {0x2F, 0x2D}), false, "BVW-75"},  // a second key, same model
        {Frame::make(0x13, 0x11, {0x20, 0x25, 0x02}), false, "BVW-75B NTSC nd"},
        {Frame::make(0x13, 0x11, {0x20, 0x25, 0x00}), false, std::string("BVW-75@ NTSC nd")},
        {Frame::make(0x13, 0x11, {0x20, 0x25, 0xC0}), false, std::string("BVW-75\0 NTSC nd", 15)},
        {Frame::make(0x12, 0x11, {0x00, 0xB0}), false, "QX GQ-Gen NTSC nd"},
        {Frame::make(0x12, 0x11, {0xC0, 0x00}), false, "$C000 NTSC nd"},  // family without models
        {Frame::make(0x12, 0x11, {0xC3, 0x10}), false, "$C310"},
        {Frame::make(0x13, 0x11, {0x91, 0x77, 0x01}), false, "$9177A PAL"},
        {Frame::make(0x12, 0x11, {0xD1, 0xC2}), false, "Genex GX8016/OMX 24 PAL"},
        {Frame::make(0x12, 0x11, {0xA0, 0x11}), false, "LVA=3/4000 NTSC nd"},
        {Frame::make(0x12, 0x11, {0xF0, 0x30}), false, "Panosonic D-5 NTSC nd"},
        {Frame::make(0x12, 0x11, {0xE0, 0x21}), false, "$E021 NTSC nd"},
        // The missing model byte reads as 0.
        {Frame::make(0x11, 0x11, {0x70}), false, "PCM-7030 NTSC nd"},
    };
    for (const TypeCase& c : cases) {
        std::string name;
        typeName(c.reply, c.dropFrame, name);
        EXPECT_EQ(name, c.expected);
    }
}

TEST(DeviceTypes, OneFamilyKeyIsToldApartByItsFourthByte) {
    const std::vector<TypeCase> cases = {
        {Frame::make(0x14, 0x11, {0xF1, 0x1A, 0x00, 0xC1}), false, "MMR-8 PAL"},
        {Frame::make(0x14, 0x11, {0xF0, 0x1A, 0x00, 0xC2}), false, "MRP-16 NTSC nd"},
        {Frame::make(0x14, 0x11, {0xF0, 0x1A, 0x00, 0xC4}), false, "MX2424 NTSC nd"},
        {Frame::make(0x14, 0x11, {0xF0, 0x1A, 0x00, 0xC3}), false, "Tascam NTSC nd"},
        {Frame::make(0x12, 0x11, {0xF0, 0x1A}), false, "Tascam NTSC nd"},
        // Three data bytes: not the sub-model rule, but a variant letter.
        {Frame::make(0x13, 0x11, {0xF0, 0x1A, 0x01}), false, "TascamA NTSC nd"},
        {Frame::make(0x15, 0x11, {0xF0, 0x1A, 0x00, 0xC1, 0x00}), false, "Tascam NTSC nd"},
    };
    for (const TypeCase& c : cases) {
        std::string name;
        typeName(c.reply, c.dropFrame, name);
        EXPECT_EQ(name, c.expected);
    }
}

}  // namespace
}  // namespace kt1
