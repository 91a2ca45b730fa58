#include "sim/personality.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/protocol/device_types.h"
#include "link_decode.h"
#include "sim/sim_link.h"

namespace kt1::sim {
namespace {

std::string hex(const uint8_t* p, const uint8_t* end) {
    static constexpr char d[] = "0123456789ABCDEF";
    std::string s;
    for (; p != end; ++p) {
        if (!s.empty()) s += ' ';
        s += d[*p >> 4];
        s += d[*p & 15];
    }
    return s;
}

// One command of a scripted controller on the machine port, sent at this time (its checksum
// appended), and what came back: the reply without its checksum ("!" after it when the
// checksum was wrong, empty when none came) and the time from the command's last byte to the
// reply's first, both as they crossed the link.
struct Step {
    int64_t atMs;
    std::vector<uint8_t> command;
};
struct Seen {
    std::string reply;
    int64_t latencyUs = -1;
};

std::vector<Seen> runScript(const Personality& p, const std::vector<Step>& steps) {
    MachineConfig mc;
    mc.personality = &p;
    mc.typeFamily = p.typeFamily;
    mc.typeModel = p.typeModel;
    LinkConfig lc;
    lc.controller = false;
    SimLink link(mc, lc);
    std::vector<Seen> seen;
    for (size_t i = 0; i < steps.size(); ++i) {
        link.advanceTo(steps[i].atMs * 1000);
        std::vector<uint8_t> b = steps[i].command;
        b.push_back(checksum(b.data(), b.size()));
        link.machinePortInput(b.data(), b.size());
        link.advanceTo(i + 1 < steps.size() ? steps[i + 1].atMs * 1000 - 1 : link.now() + 500'000);
        // The command crossed, then the reply: the port's copy and the link's times.
        std::vector<uint8_t> port, crossed;
        std::vector<int64_t> times;
        link.takeMachinePort(port);
        link.takeCrossed(crossed, &times);
        Seen s;
        if (!port.empty()) {
            s.reply = hex(port.data(), port.data() + port.size() - 1);
            if (checksum(port.data(), port.size() - 1) != port.back()) s.reply += " !";
        }
        if (crossed.size() > b.size()) s.latencyUs = times[b.size()] - times[b.size() - 1];
        seen.push_back(s);
    }
    return seen;
}

// Every personality keeps the machine's rules at its port: a gap under 10 ms inside a
// command is waited for, a longer one gets Nak 80, a bad checksum Nak 04, and a command sent
// before the answer to the one ahead Nak 20 in place of that answer. Not the machines whose
// fault is to break them (a silent one, an echoing port, undefined Nak reasons).
TEST(Personality, EveryMachineKeepsTheRulesOfItsPort) {
    for (const Personality& p : personalities()) {
        if (p.fault == Fault::Dead || p.fault == Fault::EchoingLine ||
            p.fault == Fault::InvalidNakReasons)
            continue;
        SCOPED_TRACE(p.name);
        if (std::string_view(p.name) == "vdcp") continue;  // its port keeps VDCP's rules
        MachineConfig mc;
        mc.personality = &p;
        LinkConfig lc;
        lc.controller = false;
        SimLink link(mc, lc);
        std::vector<uint8_t> port;
        auto send = [&](std::vector<uint8_t> b, int64_t thenMs) {
            link.machinePortInput(b.data(), b.size());
            link.advanceTo(link.now() + thenMs * 1000);
        };
        auto answer = [&] {
            port.clear();
            link.takeMachinePort(port);
            return port.size() > 1 ? hex(port.data(), port.data() + port.size() - 1) : "";
        };
        send({0x61, 0x20}, 8);
        send({0x01, 0x82}, 200);
        EXPECT_EQ(answer().substr(0, 5), "71 20");
        send({0x61, 0x20}, 200);
        EXPECT_EQ(answer(), "11 12 80");
        send({0x61, 0x20, 0x01, 0x83}, 200);
        EXPECT_EQ(answer(), "11 12 04");
        send({0x61, 0x20, 0x01, 0x82, 0x61, 0x20, 0x01, 0x82}, 200);
        EXPECT_EQ(answer(), "11 12 20");
        EXPECT_EQ(link.stats().timeouts, 1);
        EXPECT_EQ(link.stats().overruns, 1);
    }
}

// The type each personality answers with is one the analyser names.
TEST(Personality, EachTypeIsNamedByTheVocabulary) {
    for (const Personality& p : personalities()) {
        std::string name;
        typeName(Frame::make(0x12, 0x11, {static_cast<uint8_t>(p.typeFamily | 1), p.typeModel}),
                 false, name);
        EXPECT_NE(name[0], '$') << p.name;
        EXPECT_TRUE(name.ends_with(" PAL")) << p.name;
    }
    EXPECT_NE(personalityList().find("vtr     DVW-500"), std::string::npos);
}

// A fixed exchange on each machine: type, play and the status per frame after it, the time
// source by speed, a locate that can be reached and one that cannot, eject and local mode.
// Each command has the ideal machine's reply (compared as a prefix); each other machine lists
// where it answers otherwise.
TEST(Personality, AFixedExchangeGetsEachMachinesAnswers) {
    struct Row {
        int64_t atMs;
        std::vector<uint8_t> command;
        const char* ideal;
    };
    // 01:00:30:00 and 03:00:00:00 as locate points; the tape runs 00:58 to 02:00.
    const Row rows[] = {
        {0, {0x00, 0x11}, "12 11 21 25"},
        {400, {0x20, 0x01}, "10 01"},
        {420, {0x61, 0x20, 0x02}, "72 20 00 81"},  // 2: within the first frame after play
        {460, {0x61, 0x20, 0x02}, "72 20 00 81"},
        {540, {0x61, 0x20, 0x02}, "72 20 00 81"},
        {620, {0x61, 0x20, 0x02}, "72 20 00 81"},  // 5: five and a half frames after
        {700, {0x61, 0x0C, 0x03}, "74 14"},
        {800, {0x20, 0x00}, "10 01"},
        {1000, {0x61, 0x0C, 0x03}, "74 14"},  // 8: stopped
        {1100, {0x24, 0x31, 0x00, 0x30, 0x00, 0x01}, "10 01"},
        {1120, {0x61, 0x20, 0x41}, "71 20 00"},  // 10: locating
        {1140, {0x61, 0x20, 0x21}, "71 20 00"},
        {3100, {0x61, 0x20, 0x41}, "71 20 00"},  // 12: there
        {3120, {0x61, 0x20, 0x21}, "71 20 03"},
        {3300, {0x24, 0x31, 0x00, 0x00, 0x00, 0x03}, "10 01"},  // 14: off the tape
        {3340, {0x61, 0x20, 0x41}, "71 20 00"},
        {3360, {0x61, 0x20, 0x21}, "71 20 00"},
        {3500, {0x20, 0x0F}, "10 01"},  // 17: eject
        {3600, {0x00, 0x1D}, "10 01"},
        {3700, {0x00, 0x0C}, "10 01"},
        {11000, {0x61, 0x20, 0x01}, "71 20 00"},  // 20: a new cassette or none
    };
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, const char*>> otherwise;  // step and reply
        int64_t firstLatencyUs[2];                              // window of the first reply
        int64_t latencyUs[2];                                   // window of every other reply
    };
    const Case cases[] = {
        {"ideal", {}, {2286, 2286}, {2286, 2286}},
        // Status 5 frames late, LTC at play and VITC in stop, cueing bit, tape stays out.
        {"vtr",
         {{0, "12 11 B1 10"},
          {2, "72 20 00 A0"},
          {3, "72 20 00 A0"},
          {4, "72 20 00 A0"},
          {6, "74 04"},
          {8, "74 06"},
          {10, "71 20 01"},
          {20, "71 20 20"}},
         {2286, 2286},
         {2286, 2286}},
        // Cued at once, no eject, no local mode, the first reply 100 ms late.
        {"server",
         {{0, "12 11 D1 30"},
          {11, "71 20 03"},
          {17, "11 12 01"},
          {18, "11 12 01"},
          {19, "11 12 01"}},
         {100'286, 100'286},
         {2286, 2286}},
        {"slow", {{0, "12 11 21 51"}}, {5786, 9786}, {5786, 9786}},
        // Stop and play together for a frame; 61 20 21 reads status byte 0.
        {"quirky",
         {{0, "12 11 21 41"}, {2, "72 20 00 A1"}, {13, "71 20 00"}},
         {2286, 2286},
         {2286, 2286}},
    };
    std::vector<Step> script;
    for (const Row& r : rows) script.push_back({r.atMs, r.command});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> replies;
        for (const Row& r : rows) replies.emplace_back(r.ideal);
        for (const auto& [step, reply] : c.otherwise) replies[step] = reply;
        const auto seen = runScript(*findPersonality(c.name), script);
        ASSERT_EQ(seen.size(), replies.size());
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].reply.substr(0, replies[i].size()), replies[i]) << "step " << i;
            const int64_t* window = i == 0 ? c.firstLatencyUs : c.latencyUs;
            EXPECT_GE(seen[i].latencyUs, window[0]) << "step " << i;
            EXPECT_LE(seen[i].latencyUs, window[1]) << "step " << i;
        }
    }
}

// On the simulated link: the quirky machine spoils a reply's checksum now and then, the
// server answers only the controller that spoke to it first, and the vtr's front panel goes
// to local at --local-at.
TEST(Personality, LinkBehavioursOfTheMachines) {
    struct Case {
        const char* name;
        bool badChecksums;
        bool hostAnswered;
    };
    for (const Case& c :
         {Case{"ideal", false, true}, Case{"quirky", true, true}, Case{"server", false, false}}) {
        SCOPED_TRACE(c.name);
        MachineConfig mc;
        mc.personality = findPersonality(c.name);
        SimLink link(mc, LinkConfig{});
        link.advanceTo(1'000'000);
        const uint8_t type[] = {0x00, 0x11, 0x11};
        link.hostInput(2, type, sizeof type);
        link.advanceTo(30'000'000);
        std::vector<uint8_t> bytes;
        link.takeCrossed(bytes);
        const Decoded d = decode(bytes);
        EXPECT_EQ(!d.skippedBytes.empty(), c.badChecksums);
        EXPECT_EQ(link.stats().notOwner == 0, c.hostAnswered);
        EXPECT_EQ(link.stats().hostCommands, 1);
    }
    MachineConfig mc;
    mc.personality = findPersonality("vtr");
    mc.localAtUs = 2'000'000;
    Machine m(mc);
    m.advanceTo(1'999'000);
    EXPECT_FALSE(m.local());
    m.advanceTo(2'000'000);
    EXPECT_TRUE(m.local());
    EXPECT_EQ(m.statusBlock()[0] & 0x01, 0x01);
}

// The fault options make the simulated controller break the rules: a poll right behind a
// command (Nak 20 for the pair), or gaps between its bytes (answered up to 10 ms, Nak 80
// beyond). Without them it never does.
TEST(Personality, TheControllerBreaksTheRulesOnlyWhenAskedTo) {
    struct Case {
        double overrun;
        int64_t byteGapUs;
        bool overruns;
        bool timeouts;
    };
    for (const Case& c : {Case{0, 0, false, false}, Case{0.05, 0, true, false},
                          Case{0, 6000, false, false}, Case{0, 12'000, false, true}}) {
        SCOPED_TRACE(std::to_string(c.overrun) + " " + std::to_string(c.byteGapUs));
        LinkConfig lc;
        lc.faults.overrun = c.overrun;
        lc.byteGapUs = c.byteGapUs;
        SimLink link(MachineConfig{}, lc);
        link.advanceTo(10'000'000);
        std::vector<uint8_t> bytes;
        link.takeCrossed(bytes);
        int nak20 = 0, nak80 = 0;
        for (const auto& e : decode(bytes).frames) {
            if (e.frame.cmd1() != 0x11 || e.frame.cmd2() != 0x12) continue;
            nak20 += e.frame.data(0) == 0x20;
            nak80 += e.frame.data(0) == 0x80;
        }
        EXPECT_EQ(nak20 > 0, c.overruns);
        EXPECT_EQ(nak80 > 0, c.timeouts);
        EXPECT_EQ(link.stats().overruns, nak20);
        EXPECT_GT(link.stats().replies, 100);
    }
}

}  // namespace
}  // namespace kt1::sim
