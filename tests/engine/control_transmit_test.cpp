#include <gtest/gtest.h>

#include "control_support.h"

namespace kt1::test {
namespace {

TEST(TransmitBuffer, sendcmdAppendsTheChecksumAndSendsOnlyTheFrame) {
    struct Case {
        std::string buffer;
        std::string sent;
    };
    const Case cases[] = {
        {"20 01", "20 01 21"},
        {"61 0C 01", "61 0C 01 6E"},
        {"00 11", "00 11 11"},
        {"C0 59", "C0 59 19"},  // the sum keeps its low eight bits
        {"21 21 40", "21 21 40 82"},
        {"8F 01 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
         "8F 01 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 08"},
    };
    for (const Case& c : cases) {
        ControlRig rig;
        const std::vector<uint8_t> b = bytes(c.buffer);
        rig.tx.putBytes(b.data(), b.size());
        rig.tx.sendcmd();
        ASSERT_EQ(rig.sent(), std::vector<std::string>{c.sent}) << c.buffer;
        EXPECT_EQ(rig.tx[static_cast<int>(b.size())], bytes(c.sent).back());
    }
}

TEST(TransmitBuffer, staleBytesOfALongerFrameStayBehindTheChecksum) {
    ControlRig rig;
    rig.tx.put(0x24, 0x31, {0x04, 0x03, 0x02, 0x01});
    rig.tx.sendcmd();
    rig.tx.put(0x20, 0x01);
    rig.tx.sendcmd();
    EXPECT_EQ(rig.sent(), (std::vector<std::string>{"24 31 04 03 02 01 5F", "20 01 21"}));
    EXPECT_EQ(rig.tx[3], 0x03);  // never sent, never cleared
}

TEST(TransmitBuffer, noLinkCheckedSendsNothingAndSaysNothing) {
    ControlRig rig;
    rig.context.linkIsChecked = false;
    rig.tx.put(0x20, 0x01);
    rig.tx.sendcmd();
    EXPECT_TRUE(rig.host.sent.empty());
    EXPECT_TRUE(rig.host.messages.empty());
    EXPECT_EQ(rig.tx[2], 0x21);  // the checksum is still written
}

}  // namespace
}  // namespace kt1::test
