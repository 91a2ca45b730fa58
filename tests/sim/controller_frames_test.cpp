// Every frame that kt1 in controller mode sends (the machine-control panel, the user keys,
// the polling tick with its ramps and key sequences, the macro keyboard and the service
// windows) gets the answer a machine gives it; Nak 01 only for what a machine refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/machine.h"

namespace kt1::sim {
namespace {

constexpr int64_t kSecond = 1'000'000;

std::string hex(const uint8_t* p, size_t n) {
    static constexpr char d[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (!s.empty()) s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

Frame cmd(const std::vector<uint8_t>& bytes) {
    Frame f;
    for (size_t i = 0; i < bytes.size(); ++i) f.bytes[i] = bytes[i];
    f.bytes[bytes.size()] = checksum(bytes.data(), bytes.size());
    f.length = static_cast<int>(bytes.size()) + 1;
    return f;
}

// The reply without its checksum, after checking the checksum and the data count.
std::string answer(Machine& m, const std::vector<uint8_t>& bytes) {
    const Frame r = m.command(cmd(bytes));
    const auto n = static_cast<size_t>(r.length);
    EXPECT_EQ(r.bytes[n - 1], checksum(r.bytes.data(), n - 1));
    EXPECT_EQ(static_cast<size_t>((r.bytes[0] & 0x0F) + 3), n);
    return hex(r.bytes.data(), n - 1);
}

struct Case {
    const char* what;
    std::vector<uint8_t> command;
    const char* reply;  // the reply begins with these bytes
};

// The panel's timecode entry 01:02:03:04 as the panel sends it, and 00:00:00:00, its start.
#define TC 0x04, 0x03, 0x02, 0x01
#define TC0 0x00, 0x00, 0x00, 0x00

const std::vector<Case>& answeredFrames() {
    static const std::vector<Case> cases = {
        // Fixed buttons of the machine-control panel.
        {">>", {0x20, 0x10}, "10 01"},
        {"&>", {0x20, 0x01}, "10 01"},
        {"&Stop", {0x20, 0x00}, "10 01"},
        {"&<", {0x21, 0x22, 0x40}, "10 01"},
        {"<<", {0x20, 0x20}, "10 01"},
        {"Cue", {0x24, 0x31, TC}, "10 01"},
        {"Cue at the entry's start", {0x24, 0x31, TC0}, "10 01"},
        {"EE", {0x20, 0x61}, "10 01"},
        {"RHS", {0x20, 0x63}, "10 01"},
        {"RPly", {0x20, 0x60}, "10 01"},
        {"E.On", {0x20, 0x65}, "10 01"},
        {"E.Off", {0x20, 0x64}, "10 01"},
        {"Set In", {0x44, 0x14, TC}, "10 01"},
        {"Set In, drop flag", {0x44, 0x14, 0x44, 0x03, 0x02, 0x01}, "10 01"},
        {"Set Out", {0x44, 0x15, TC}, "10 01"},
        {"Set G", {0x44, 0x04, TC}, "10 01"},
        {"Set Pr", {0x44, 0x31, TC}, "10 01"},
        {"Set O", {0x44, 0x78, TC}, "10 01"},
        {"M.In", {0x40, 0x10}, "10 01"},
        {"M.Out", {0x40, 0x11}, "10 01"},
        {"GetIn", {0x60, 0x10}, "74 10"},
        {"GetOut", {0x60, 0x11}, "74 11"},
        {"Cue In, Pre-Roll", {0x20, 0x30}, "10 01"},
        {"RHS (preview)", {0x20, 0x40}, "10 01"},
        {"RVW", {0x20, 0x41}, "10 01"},
        {"Auto", {0x20, 0x42}, "10 01"},
        {"Crash", {0x20, 0x02}, "10 01"},
        {"Chase", {0x21, 0x37, 0x01}, "10 01"},
        {"Clog", {0x20, 0x54}, "10 01"},
        {"Colour", {0x41, 0x35, 0x01}, "10 01"},
        {"LTC, PozTC", {0x41, 0x36, 0x00}, "10 01"},
        {"Head", {0x41, 0x34, 0xFF}, "10 01"},
        {"Ref", {0x41, 0x33, 0xFF}, "10 01"},
        {"Tape", {0x41, 0x32, 0xFF}, "10 01"},
        {"AM On", {0x40, 0x41}, "10 01"},
        {"AM Off", {0x40, 0x40}, "10 01"},
        {"Local", {0x00, 0x1D}, "10 01"},
        {"Remote", {0x00, 0x0C}, "10 01"},
        {"Date?", {0x00, 0xB3}, "13 B3"},
        {"PT-00", {0xC1, 0x4A, 0x00}, "10 01"},
        {"PT-01", {0xC1, 0x4A, 0x01}, "10 01"},
        {"PT-03", {0xC1, 0x4A, 0x03}, "10 01"},
        {"PT-LP", {0xC5, 0x4A, 0x04, TC}, "10 01"},
        {"M key (rqid)", {0x00, 0x11}, "12 11"},
        // Jog, shuttle, vari and programmed play, both ways, at the speeds the keys reach.
        {"Jog rvs 0", {0x21, 0x21, 0x00}, "10 01"},
        {"Jog fwd 255", {0x21, 0x11, 0xFF}, "10 01"},
        {"Shuttle fwd 64", {0x21, 0x13, 0x40}, "10 01"},
        {"Shuttle rvs 255", {0x21, 0x23, 0xFF}, "10 01"},
        {"Vari fwd 64", {0x21, 0x12, 0x40}, "10 01"},
        {"Vari rvs 1", {0x21, 0x22, 0x01}, "10 01"},
        {"Prog play + 0", {0x21, 0x38, 0x00}, "10 01"},
        {"Prog play - 0", {0x21, 0x39, 0x00}, "10 01"},
        {"Prog play - 127", {0x21, 0x39, 0x7F}, "10 01"},
        // Track arming at every track-arm format.
        {"V", {0x41, 0x30, 0x50}, "10 01"},
        {"V off", {0x41, 0x30, 0x00}, "10 01"},
        {"&1", {0x42, 0x30, 0x40, 0x01}, "10 01"},
        {"16 track", {0x43, 0x30, 0x40, 0x01, 0x80}, "10 01"},
        {"24 track", {0x44, 0x30, 0x30, 0xFF, 0xFF, 0x00}, "10 01"},
        {"48 track", {0x47, 0x30, 0x40, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, "10 01"},
        // The ramps.
        {"ramp 1", {0x21, 0x21, 0x40}, "10 01"},
        {"ramp 2", {0x21, 0x21, 0x36}, "10 01"},
        {"ramp 3", {0x21, 0x21, 0x2C}, "10 01"},
        {"ramp 4", {0x21, 0x21, 0x18}, "10 01"},
        {"ramp 5", {0x21, 0x21, 0x10}, "10 01"},
        {"ramp 6", {0x21, 0x11, 0x00}, "10 01"},
        {"ramp 7", {0x21, 0x11, 0x10}, "10 01"},
        {"ramp 8", {0x21, 0x11, 0x18}, "10 01"},
        {"ramp 9", {0x21, 0x11, 0x2C}, "10 01"},
        {"ramp 10", {0x21, 0x11, 0x36}, "10 01"},
        // The polling tick.
        {"LTC", {0x61, 0x0C, 0x01}, "74 04"},
        {"VITC", {0x61, 0x0C, 0x02}, "74 06"},
        {"Timer 1", {0x61, 0x0C, 0x04}, "74 00"},
        {"Timer2", {0x61, 0x0C, 0x08}, "74 01"},
        {"QX Poz+Status", {0x80, 0x01}, "95 01"},
        {"status", {0x61, 0x20, 0x0F}, "7F 20"},
        {"track arm V+A", {0x61, 0x30, 0x01}, "71 30"},
        {"track arm 48", {0x61, 0x30, 0x07}, "77 30"},
        {"macro tally", {0xC0, 0x59}, "D2 59"},
        {"current clip", {0x60, 0x81}, "77 81"},
        {"first clip", {0x60, 0x82}, "77 82"},
        {"next clip", {0x60, 0x83}, "77 82"},
        {"first deleted", {0x60, 0x84}, "70 84"},
        {"next deleted", {0x60, 0x85}, "70 84"},
        {"first added", {0x60, 0x86}, "70 86"},
        {"next added", {0x60, 0x87}, "70 86"},
        // The maker's requests of group 8.
        {"QX stream 9", {0x80, 0x02}, "95 02"},
        {"QX loop", {0x80, 0x03}, "90 03"},
        {"write QX loop", {0x83, 0x04, 0x01, 0x02, 0x03}, "10 01"},
        // Macro keyboard: every key.
        {"A", {0xC1, 0x58, 0x00}, "10 01"},
        {"D", {0xC1, 0x58, 0x03}, "10 01"},
        {"E/Macro", {0xC1, 0x58, 0x04}, "10 01"},
        {"Bank 1", {0xC1, 0x58, 0x05}, "10 01"},
        {"Bank 2", {0xC1, 0x58, 0x06}, "10 01"},
        {"Chase key", {0xC1, 0x58, 0x07}, "10 01"},
        {"Rec1", {0xC1, 0x58, 0x08}, "10 01"},
        {"Rec 8", {0xC1, 0x58, 0x0F}, "10 01"},
        // Status window: every machine of its selector.
        {"Mast", {0x01, 0xB5, 0xFF}, "1C B5"},
        {"Sel", {0x01, 0xB5, 0x00}, "1C B5"},
        {"Mcn A", {0x01, 0xB5, 0x01}, "1C B5"},
        {"Mcn E", {0x01, 0xB5, 0x05}, "1C B5"},
        // Data, XMega and DD35 windows.
        {"read memory", {0x02, 0xB4, 0x1A, 0x2B}, "14 B4"},
        {"read memory at the top", {0x02, 0xB4, 0xFF, 0xFF}, "14 B4"},
        {"read EEPROM", {0x02, 0xB7, 0x00, 0x40}, "11 B7"},
        {"write memory", {0x03, 0xB6, 0xFF, 0x00, 0x40}, "10 01"},
        {"XMega s9frm", {0x02, 0xBB, 0x26, 0xE2}, "16 BB 26 E2"},
        {"XMega allstat", {0x02, 0xBB, 0x25, 0x1E}, "16 BB 25 1E"},
        {"Goto Live", {0x60, 0xA5}, "10 01"},
        {"DD35 Set In", {0x64, 0xA0, TC}, "10 01"},
        {"DD35 Set Out", {0x64, 0xA1, TC}, "10 01"},
        {"DD35 M.In", {0x60, 0xA0}, "10 01"},
        {"DD35 M.Out", {0x60, 0xA1}, "10 01"},
        {"Make Clip", {0x64, 0xA2, '1', '1', '3', 'C'}, "10 01"},
        {"Open File", {0x27, 0x82, '1', '0', '1', 'A', ' ', '0', '1'}, "10 01"},
    };
    return cases;
}

// What a machine refuses, deliberately: the key file's empty key, a clip it does not have,
// a macro key it has not got, a PT play kind that does not exist, and an entry that is no
// timecode (the panel makes no range check: 12:34:56:78).
const std::vector<Case>& refusedFrames() {
    static const std::vector<Case> cases = {
        {"empty user key", {0x00, 0x00}, "11 12 01"},
        {"Open File, no such clip", {0x27, 0x82, '9', '9', '9', 'Z', ' ', '0', '1'}, "11 12 01"},
        {"macro key 16", {0xC1, 0x58, 0x10}, "11 12 01"},
        {"PT play 02", {0xC1, 0x4A, 0x02}, "11 12 01"},
        {"Cue 12:34:56:78", {0x24, 0x31, 0x78, 0x56, 0x34, 0x12}, "11 12 01"},
        {"PT-LP without its timecode", {0xC1, 0x4A, 0x04}, "11 12 01"},
    };
    return cases;
}

TEST(ControllerFrames, EachIsAnsweredOnAFreshMachineAndInTurn) {
    Machine inTurn{MachineConfig{}};
    for (const Case& c : answeredFrames()) {
        Machine fresh{MachineConfig{}};
        const std::string reply = answer(fresh, c.command);
        EXPECT_EQ(reply.rfind(c.reply, 0), 0u) << c.what << ": " << reply;
        EXPECT_NE(reply, "11 12 01") << c.what;
        // The same frames one after another, as a session sends them.
        inTurn.advanceTo(inTurn.now() + 40'000);
        EXPECT_NE(answer(inTurn, c.command), "11 12 01") << c.what << " in turn";
    }
    for (const Case& c : refusedFrames()) {
        Machine fresh{MachineConfig{}};
        EXPECT_EQ(answer(fresh, c.command), c.reply) << c.what;
    }
}

TEST(ControllerFrames, NtscEntriesWithTheDropFlagAreTimecode) {
    MachineConfig ntsc;
    ntsc.rate = FrameRate::Fps2997;
    Machine m{ntsc};
    EXPECT_EQ(answer(m, {0x44, 0x14, 0x44, 0x03, 0x02, 0x01}), "10 01");
    EXPECT_EQ(answer(m, {0x60, 0x10}), "74 10 44 03 02 01");
    EXPECT_EQ(answer(m, {0x24, 0x31, 0x44, 0x03, 0x02, 0x01}), "10 01");
}

TEST(ControllerFrames, PanelCommandsHaveTheirEffect) {
    Machine m{MachineConfig{}};
    // PT-LP locates and plays from there.
    EXPECT_EQ(answer(m, {0xC5, 0x4A, 0x04, 0x00, 0x00, 0x01, 0x01}), "10 01");
    m.advanceTo(m.now() + 5 * kSecond);
    EXPECT_EQ(m.transport().motion(), Motion::Play);
    EXPECT_GE(m.transport().frame(), timecodeFrame(1, 1, 0, 0, m.rate()));
    EXPECT_LT(m.transport().frame(), timecodeFrame(1, 1, 5, 0, m.rate()));
    // Programmed play runs about play speed.
    EXPECT_EQ(answer(m, {0x21, 0x38, 0x40}), "10 01");
    EXPECT_NEAR(m.transport().speed(), 1.25, 1e-9);
    EXPECT_EQ(answer(m, {0x21, 0x39, 0x40}), "10 01");
    EXPECT_NEAR(m.transport().speed(), 0.75, 1e-9);
    // Chase on shows in the status until a command moves the tape.
    EXPECT_EQ(answer(m, {0x21, 0x37, 0x01}), "10 01");
    EXPECT_TRUE(m.chasing());
    EXPECT_EQ(m.statusBlock()[7] & 0x10, 0x10);
    EXPECT_EQ(m.reportStatus()[2] & 0x08, 0x00);
    EXPECT_EQ(answer(m, {0x20, 0x00}), "10 01");
    EXPECT_FALSE(m.chasing());
    EXPECT_EQ(m.reportStatus()[2] & 0x08, 0x08);
    // The anti-clog timer.
    EXPECT_EQ(answer(m, {0x20, 0x54}), "10 01");
    EXPECT_FALSE(m.antiClogTimer());
    EXPECT_EQ(answer(m, {0x20, 0x55}), "10 01");
    EXPECT_TRUE(m.antiClogTimer());
    // The loop-back test gives back what was written, and 80 02 reports like 80 01.
    EXPECT_EQ(answer(m, {0x83, 0x04, 0xAA, 0x55, 0x00}), "10 01");
    EXPECT_EQ(answer(m, {0x80, 0x03}), "93 03 AA 55 00");
    EXPECT_EQ(answer(m, {0x80, 0x02}).substr(5), answer(m, {0x80, 0x01}).substr(5));
}

}  // namespace
}  // namespace kt1::sim
