#include "sim/machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kt1::sim {
namespace {

constexpr int64_t kSecond = 1'000'000;

std::string hex(const Frame& f) {
    static constexpr char d[] = "0123456789ABCDEF";
    std::string s;
    for (const uint8_t* p = f.begin(); p != f.end(); ++p) {
        if (!s.empty()) s += ' ';
        s += d[*p >> 4];
        s += d[*p & 15];
    }
    return s;
}

// A frame from its bytes without the checksum, which is appended.
Frame cmd(std::vector<uint8_t> bytes) {
    Frame f;
    for (size_t i = 0; i < bytes.size(); ++i) f.bytes[i] = bytes[i];
    f.bytes[bytes.size()] = checksum(bytes.data(), bytes.size());
    f.length = static_cast<int>(bytes.size()) + 1;
    return f;
}

// The reply's bytes without its checksum, after checking the checksum.
std::string answer(Machine& m, std::vector<uint8_t> bytes) {
    const Frame r = m.command(cmd(std::move(bytes)));
    EXPECT_EQ(r.bytes[static_cast<size_t>(r.length - 1)],
              checksum(r.bytes.data(), static_cast<size_t>(r.length - 1)));
    std::string s = hex(r);
    return s.substr(0, s.size() - 3);
}

int64_t frameOf(const char* text, FrameRate rate) {
    int h, m, s, f;
    std::sscanf(text, "%d:%d:%d%*c%d", &h, &m, &s, &f);
    return timecodeFrame(h, m, s, f, rate);
}

class MachineTest : public ::testing::Test {
  protected:
    Machine m{MachineConfig{}};
    void run(int64_t us) { m.advanceTo(m.now() + us); }
    uint8_t status(int byte) const { return m.statusBlock()[static_cast<size_t>(byte)]; }
    std::string tc() const { return timecodeText(m.transport().frame(), m.rate()); }
};

TEST_F(MachineTest, AnswersEachRequestFromAFreshMachine) {
    struct Case {
        std::vector<uint8_t> command;
        const char* reply;
    };
    const Case cases[] = {
        {{0x00, 0x11}, "12 11 21 25"},
        {{0x00, 0x0C}, "10 01"},
        {{0x61, 0x0C, 0x01}, "74 04 00 00 00 01"},
        {{0x61, 0x0C, 0x02}, "74 06 00 00 00 01"},
        {{0x61, 0x0C, 0x03}, "74 14 00 00 00 01"},
        {{0x61, 0x0C, 0x04}, "74 00 00 00 00 01"},
        {{0x61, 0x0C, 0x08}, "74 01 00 00 02 00"},  // two minutes of tape before
        {{0x61, 0x0C, 0x10}, "74 05 21 43 65 87"},
        {{0x61, 0x0C, 0x11}, "78 04 00 00 00 01 21 43 65 87"},
        {{0x61, 0x0C, 0x00}, "11 12 01"},
        {{0x61, 0x20, 0x0F}, "7F 20 00 A0 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {{0x61, 0x20, 0x12}, "72 20 A0 00"},
        {{0x61, 0x20, 0xE3}, "73 20 00 00 00"},  // past the last status byte: zeros
        {{0x61, 0x20, 0x00}, "70 20"},
        {{0x60, 0x10}, "74 10 00 00 00 00"},
        {{0x60, 0x13}, "74 13 00 00 00 00"},
        {{0x61, 0x30, 0x02}, "72 30 00 00"},
        {{0x60, 0x31}, "74 31 00 05 00 00"},
        {{0x80, 0x01}, "95 01 00 00 00 01 01"},
        {{0x01, 0xB5, 0x00}, "1C B5 00 00 00 01 01 40 00 0C 20 00 21 25"},
        {{0x01, 0xB5, 0x03}, "1C B5 00 00 00 00 00 00 07 00 00 00 00 00"},
        {{0x00, 0xB3}, "13 B3 12 06 25"},
        {{0x02, 0xB7, 0x00, 0x00}, "11 B7 4B"},
        {{0xC0, 0x59}, "D2 59 00 00"},
        {{0x60, 0x81}, "77 81 31 30 31 41 20 30 31"},
        {{0x20, 0x0A}, "11 12 01"},                          // a command the machine does not know
        {{0x20, 0x31}, "11 12 01"},                          // locate without its timecode
        {{0x24, 0x31, 0x00, 0x00, 0x7A, 0x01}, "11 12 01"},  // minutes 7A are no timecode
        {{0xA0, 0x00}, "11 12 01"},
    };
    for (const Case& c : cases) {
        Machine fresh{MachineConfig{}};
        EXPECT_EQ(answer(fresh, c.command), c.reply) << hex(cmd(c.command));
    }
}

TEST_F(MachineTest, DeviceTypeFollowsTheStandardOrTheChosenType) {
    MachineConfig ntsc;
    ntsc.rate = FrameRate::Fps2997;
    Machine a{ntsc};
    EXPECT_EQ(answer(a, {0x00, 0x11}), "12 11 20 25");
    MachineConfig other;
    other.typeFamily = 0xB0;
    other.typeModel = 0x46;
    other.standard = 2;
    Machine b{other};
    EXPECT_EQ(answer(b, {0x00, 0x11}), "12 11 B2 46");
}

TEST_F(MachineTest, PointsAreRememberedResetAndRecalled) {
    EXPECT_EQ(answer(m, {0x44, 0x14, 0x10, 0x20, 0x30, 0x01}), "10 01");
    EXPECT_EQ(answer(m, {0x60, 0x10}), "74 10 10 20 30 01");
    EXPECT_EQ(status(3) & 0x01, 0x01);
    EXPECT_EQ(answer(m, {0x40, 0x11}), "10 01");  // mark out here
    EXPECT_EQ(answer(m, {0x60, 0x11}), "74 11 00 00 00 01");
    EXPECT_EQ(status(3) & 0x03, 0x03);
    EXPECT_EQ(answer(m, {0x40, 0x20}), "10 01");
    EXPECT_EQ(answer(m, {0x60, 0x10}), "74 10 00 00 00 00");
    EXPECT_EQ(status(3) & 0x01, 0x00);
    EXPECT_EQ(answer(m, {0x40, 0x24}), "10 01");
    EXPECT_EQ(answer(m, {0x60, 0x10}), "74 10 10 20 30 01");
    EXPECT_EQ(answer(m, {0x44, 0x31, 0x00, 0x07, 0x00, 0x00}), "10 01");
    EXPECT_EQ(answer(m, {0x60, 0x31}), "74 31 00 07 00 00");
    EXPECT_EQ(answer(m, {0x44, 0x00, 0x00, 0x00, 0x00, 0x00}), "10 01");  // timer 1 from here
    run(2 * kSecond);
    EXPECT_EQ(answer(m, {0x61, 0x0C, 0x04}), "74 00 00 00 00 00");
    EXPECT_EQ(answer(m, {0x41, 0x36, 0x02}), "10 01");
    EXPECT_EQ(answer(m, {0x60, 0x36}), "71 36 02");
}

TEST_F(MachineTest, EditPresetArmsTracksInTheTallyAndStatus) {
    EXPECT_EQ(answer(m, {0x43, 0x30, 0x53, 0x03, 0x01}), "10 01");
    EXPECT_EQ(answer(m, {0x61, 0x30, 0x03}), "73 30 53 03 01");
    EXPECT_EQ(answer(m, {0x60, 0x30}), "73 30 53 03 01");
    EXPECT_EQ(answer(m, {0x61, 0x30, 0x04}), "74 30 53 03 01 00");
    EXPECT_EQ(status(5), 0x53);
    EXPECT_EQ(status(12), 0x03);
    EXPECT_EQ(answer(m, {0x40, 0x30}), "11 12 01");  // an edit preset carries its tracks
}

TEST_F(MachineTest, PlayRunsAtFrameRateAndLocksItsServo) {
    EXPECT_EQ(answer(m, {0x20, 0x01}), "10 01");
    run(200'000);
    EXPECT_EQ(status(1), 0x81);  // standby and play
    EXPECT_EQ(status(2) & 0x80, 0x00);
    run(800'000);
    EXPECT_EQ(tc(), "01:00:01:00");
    EXPECT_EQ(status(2), 0x80);  // forward, servo locked
    EXPECT_EQ(answer(m, {0x20, 0x02}), "10 01");
    EXPECT_EQ(status(1), 0x83);
    EXPECT_EQ(answer(m, {0x20, 0x00}), "10 01");
    run(kSecond);
    EXPECT_EQ(tc(), "01:00:01:00");
    EXPECT_EQ(status(1), 0xA0);
}

TEST_F(MachineTest, JogVariAndShuttleTakeTheirSpeedFromTheSpeedBytes) {
    struct Case {
        std::vector<uint8_t> command;
        double speed;
        uint8_t status2;
    };
    const Case cases[] = {
        {{0x21, 0x11, 0x40}, 1.0, 0x10},
        {{0x21, 0x21, 0x20}, -0.1, 0x14},
        {{0x21, 0x12, 0x40}, 1.0, 0x08},
        {{0x22, 0x22, 0x40, 0x80}, -1.0 * 1.0366, 0x0C},  // 64.5: a little above play speed
        {{0x21, 0x13, 0x60}, 10.0, 0x20},
        {{0x21, 0x11, 0x00}, 0.0, 0x12},  // speed 0: still
        {{0x20, 0x13}, 0.0, 0x22},
    };
    for (const Case& c : cases) {
        Machine fresh{MachineConfig{}};
        EXPECT_EQ(answer(fresh, c.command), "10 01");
        EXPECT_NEAR(fresh.transport().speed(), c.speed, 0.001) << hex(cmd(c.command));
        EXPECT_EQ(fresh.statusBlock()[2], c.status2) << hex(cmd(c.command));
    }
}

TEST_F(MachineTest, LocateReachesItsTargetAndCues) {
    EXPECT_EQ(answer(m, {0x24, 0x31, 0x12, 0x34, 0x10, 0x01}), "10 01");
    run(100'000);
    EXPECT_EQ(status(4) & 0x01, 0x00);
    EXPECT_EQ(m.tallyCode(), 0x0B);
    EXPECT_EQ(m.stateCode(), 0x09);
    run(20 * kSecond);
    EXPECT_EQ(tc(), "01:10:34:12");
    EXPECT_EQ(status(2) & 0x03, 0x03);  // cued and still
    EXPECT_EQ(m.tallyCode(), 0x02);
    EXPECT_EQ(answer(m, {0x24, 0x31, 0x00, 0x00, 0x00, 0x01}), "10 01");
    run(100'000);
    EXPECT_EQ(status(2) & 0x04, 0x04);  // going back
    run(20 * kSecond);
    EXPECT_EQ(tc(), "01:00:00:00");
}

TEST_F(MachineTest, TapeStopsAtItsEndsWithTheEndBits) {
    EXPECT_EQ(answer(m, {0x20, 0x10}), "10 01");
    run(70'400'000);  // 58 minutes 40 seconds of tape at fifty times
    EXPECT_EQ(tc(), "01:58:40:00");
    EXPECT_EQ(status(8) & 0x30, 0x20);  // near the end, not there
    run(30 * kSecond);
    EXPECT_EQ(tc(), "02:00:00:00");
    EXPECT_EQ(status(1), 0xA0);         // stopped
    EXPECT_EQ(status(8) & 0x30, 0x30);  // EOT and near EOT
    EXPECT_EQ(status(13), 0x40);        // end of tape
    EXPECT_EQ(m.reportStatus()[3] & 0x01, 0x01);
    EXPECT_EQ(answer(m, {0x20, 0x20}), "10 01");
    run(100 * kSecond);
    EXPECT_EQ(tc(), "00:58:00:00");
    EXPECT_EQ(status(13), 0x80);  // top of tape
    EXPECT_EQ(status(8), 0x00);
}

TEST_F(MachineTest, AutoEditPrerollsRecordsBetweenInAndOutThenHolds) {
    answer(m, {0x44, 0x14, 0x00, 0x00, 0x01, 0x01});  // in 01:01:00:00
    answer(m, {0x44, 0x15, 0x00, 0x04, 0x01, 0x01});  // out 01:01:04:00
    answer(m, {0x42, 0x30, 0x53, 0x00});
    EXPECT_EQ(answer(m, {0x20, 0x42}), "10 01");
    run(kSecond);
    EXPECT_EQ(status(4), 0x05);  // preroll, auto edit
    run(5 * kSecond);            // at the preroll point, rolling
    EXPECT_EQ(status(1) & 0x03, 0x01);
    EXPECT_EQ(status(4) & 0x11, 0x01);
    while (m.transport().frame() < frameOf("01:01:00:10", m.rate())) run(40'000);
    EXPECT_EQ(status(1) & 0x03, 0x03);  // recording
    EXPECT_EQ(status(4), 0x14);         // edit, auto edit
    while (m.transport().frame() < frameOf("01:01:04:10", m.rate())) run(40'000);
    EXPECT_EQ(status(1) & 0x03, 0x01);  // postroll plays on
    run(3 * kSecond);
    EXPECT_EQ(status(2) & 0x02, 0x02);  // still after the postroll
    EXPECT_EQ(status(4), 0x00);
}

TEST_F(MachineTest, LocalControlIgnoresTransportButAnswersSense) {
    EXPECT_EQ(answer(m, {0x00, 0x1D}), "10 01");
    EXPECT_EQ(status(0), 0x01);
    EXPECT_EQ(answer(m, {0x20, 0x01}), "10 01");
    run(kSecond);
    EXPECT_EQ(tc(), "01:00:00:00");
    EXPECT_EQ(m.reportStatus()[1] & 0x07, 0x04);
    EXPECT_EQ(answer(m, {0x00, 0x0C}), "10 01");
    EXPECT_EQ(answer(m, {0x20, 0x01}), "10 01");
    run(kSecond);
    EXPECT_EQ(tc(), "01:00:01:00");
}

TEST_F(MachineTest, EjectEmptiesTheSlotThenTheNextCassetteLoads) {
    EXPECT_EQ(answer(m, {0x20, 0x0F}), "10 01");
    EXPECT_EQ(status(1), 0x90);
    EXPECT_EQ(m.tallyCode(), 0x10);
    run(2 * kSecond);
    EXPECT_EQ(status(0), 0x20);  // no tape
    EXPECT_EQ(m.reportStatus()[1] & 0x07, 0x05);
    run(3 * kSecond);
    EXPECT_EQ(status(13), 0x20);  // loading
    run(2 * kSecond);
    EXPECT_EQ(status(1), 0xA0);
    EXPECT_EQ(tc(), "00:58:00:00");
}

TEST_F(MachineTest, ServiceMemoryIsReadAndWritten) {
    EXPECT_EQ(answer(m, {0x03, 0xB6, 0x55, 0x12, 0x34}), "10 01");
    EXPECT_EQ(answer(m, {0x02, 0xB4, 0x12, 0x34}), "14 B4 55 00 00 00");
    // The machine block holds the live position and state.
    EXPECT_EQ(answer(m, {0x02, 0xB4, 0x26, 0xDA}), "14 B4 00 00 00 01");
    EXPECT_EQ(answer(m, {0x02, 0xBB, 0x26, 0xE2}), "16 BB 26 E2 19 00 00 00");
    EXPECT_EQ(answer(m, {0x02, 0xB4, 0x25, 0x1F}), "14 B4 A0 00 00 00");  // allstat + 1
    EXPECT_EQ(answer(m, {0x02, 0xB7, 0x00, 0x05}), "11 B7 53");
}

TEST_F(MachineTest, MacroKeysLightTheirLamps) {
    struct Case {
        uint8_t key;
        const char* tally;
    };
    const Case steps[] = {
        {0, "D2 59 01 00"}, {2, "D2 59 04 00"}, {5, "D2 59 24 00"},  {6, "D2 59 44 00"},
        {7, "D2 59 C4 00"}, {8, "D2 59 C4 01"}, {15, "D2 59 C4 81"}, {8, "D2 59 C4 80"},
    };
    for (const Case& s : steps) {
        EXPECT_EQ(answer(m, {0xC1, 0x58, s.key}), "10 01");
        EXPECT_EQ(answer(m, {0xC0, 0x59}), s.tally) << int{s.key};
    }
    EXPECT_EQ(status(7) & 0x10, 0x10);  // chase on
    EXPECT_EQ(answer(m, {0xC1, 0x58, 16}), "11 12 01");
}

TEST_F(MachineTest, ClipListsAreWalkedAndClipsMadeAndOpened) {
    EXPECT_EQ(answer(m, {0x60, 0x82}), "77 82 31 30 31 41 20 30 31");
    EXPECT_EQ(answer(m, {0x60, 0x83}), "77 82 31 30 32 42 20 30 31");
    EXPECT_EQ(answer(m, {0x60, 0x83}), "77 82 31 31 30 43 20 30 31");
    EXPECT_EQ(answer(m, {0x60, 0x83}), "70 82");
    EXPECT_EQ(answer(m, {0x60, 0x84}), "70 84");
    EXPECT_EQ(answer(m, {0x60, 0x86}), "70 86");
    EXPECT_EQ(answer(m, {0x60, 0xA0}), "10 01");
    run(2 * kSecond);
    EXPECT_EQ(answer(m, {0x64, 0xA1, 0x00, 0x04, 0x00, 0x01}), "10 01");
    EXPECT_EQ(answer(m, {0x64, 0xA2, '1', '1', '3', 'C'}), "10 01");
    EXPECT_EQ(answer(m, {0x60, 0x81}), "77 81 31 31 33 43 20 30 31");
    EXPECT_EQ(answer(m, {0x60, 0x91}), "74 91 00 04 00 00");
    EXPECT_EQ(answer(m, {0x60, 0x86}), "77 86 31 31 33 43 20 30 31");
    EXPECT_EQ(answer(m, {0x60, 0x87}), "70 86");
    EXPECT_EQ(answer(m, {0x60, 0x86}), "70 86");  // seen once, then gone from the list
    // The same number and camera again replaces the clip: deleted, then added.
    EXPECT_EQ(answer(m, {0x64, 0xA2, '1', '1', '3', 'C'}), "10 01");
    EXPECT_EQ(answer(m, {0x60, 0x84}), "77 84 31 31 33 43 20 30 31");
    EXPECT_EQ(answer(m, {0x60, 0x85}), "70 84");
    EXPECT_EQ(answer(m, {0x27, 0x82, '1', '0', '2', 'B', ' ', '0', '1'}), "10 01");
    EXPECT_EQ(answer(m, {0x60, 0x81}), "77 81 31 30 32 42 20 30 31");
    EXPECT_EQ(answer(m, {0x27, 0x82, '9', '9', '9', 'Z', ' ', '0', '1'}), "11 12 01");
}

}  // namespace
}  // namespace kt1::sim
