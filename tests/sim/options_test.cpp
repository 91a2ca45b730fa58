#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_options.h"

namespace kt1::sim {
namespace {

std::string parse(std::vector<std::string> args, SimOptions& o) {
    return parseSimOptions(args, o);
}

TEST(SimOptions, WithoutALinkItServesTcpOnLoopbackPort4000) {
    SimOptions o;
    EXPECT_EQ(parse({}, o), "");
    ASSERT_TRUE(o.tcp);
    EXPECT_EQ(o.tcp->host, "127.0.0.1");
    EXPECT_EQ(o.tcp->port, 4000);
    EXPECT_FALSE(o.udp);
    EXPECT_TRUE(o.link.controller);
    EXPECT_FALSE(o.fast);
}

TEST(SimOptions, EveryDocumentedOptionIsTaken) {
    SimOptions o;
    EXPECT_EQ(parse({"--tcp",
                     "0",
                     "--udp",
                     "127.0.0.1:4001",
                     "--pty",
                     "--no-controller",
                     "--seed",
                     "42",
                     "--seconds",
                     "2.5",
                     "--frames",
                     "100",
                     "--fast",
                     "--record",
                     "run.bin",
                     "--noise",
                     "0.1",
                     "--corrupt",
                     "0",
                     "--drop-reply",
                     "1",
                     "--lose-byte",
                     "0.25",
                     "--fps",
                     "29.97",
                     "--type",
                     "B046",
                     "--reply-delay",
                     "100",
                     "--clip-churn",
                     "2.5",
                     "--tap-ptys",
                     "--wait-client",
                     "--machine-pty",
                     "--cue",
                     "01:30:00:00"},
                    o),
              "");
    EXPECT_EQ(o.tcp->port, 0);
    EXPECT_EQ(o.udp->port, 4001);
    EXPECT_TRUE(o.pty);
    EXPECT_FALSE(o.link.controller);
    EXPECT_EQ(o.link.seed, 42u);
    EXPECT_DOUBLE_EQ(o.seconds, 2.5);
    EXPECT_EQ(o.link.frameLimit, 100);
    EXPECT_TRUE(o.fast);
    EXPECT_EQ(o.record, "run.bin");
    EXPECT_DOUBLE_EQ(o.link.faults.noise, 0.1);
    EXPECT_DOUBLE_EQ(o.link.faults.dropReply, 1.0);
    EXPECT_DOUBLE_EQ(o.link.faults.loseByte, 0.25);
    EXPECT_EQ(o.machine.rate, FrameRate::Fps2997);
    EXPECT_EQ(o.machine.typeFamily, 0xB0);
    EXPECT_EQ(o.machine.typeModel, 0x46);
    EXPECT_EQ(o.link.replyDelayUs, 100'000);
    EXPECT_EQ(o.machine.clipChurnUs, 2'500'000);
    EXPECT_EQ(o.machine.seed, 42u);  // the clip changes follow the seed
    EXPECT_TRUE(o.tapPtys);
    EXPECT_TRUE(o.link.tap);
    EXPECT_TRUE(o.waitClient);
    EXPECT_TRUE(o.machinePty);
    EXPECT_EQ(o.machine.position, timecodeFrame(1, 30, 0, 0, FrameRate::Fps2997));
}

TEST(SimOptions, BadInputIsNamedInOneLine) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--clip-churn", "0"}, "bad value for --clip-churn: '0' (seconds from 0.01 to 86400)"},
        {{"--noise", "1.5"}, "bad value for --noise: '1.5' (a fraction from 0 to 1)"},
        {{"--noise", "x"}, "bad value for --noise: 'x' (a fraction from 0 to 1)"},
        {{"--noise"}, "--noise needs a value"},
        {{"--fps", "24"}, "bad value for --fps: '24' (25, 30 or 29.97)"},
        {{"--tcp", "70000"}, "bad value for --tcp: '70000' ([HOST:]PORT with a numeric address)"},
        {{"--tcp", "example.com:4000"},
         "bad value for --tcp: 'example.com:4000' ([HOST:]PORT with a numeric address)"},
        {{"--udp", "4000"}, "bad value for --udp: '4000' (HOST:PORT with a numeric address)"},
        {{"--seconds", "0"}, "bad value for --seconds: '0' (a number of seconds above 0)"},
        {{"--frames", "-3"}, "bad value for --frames: '-3' (a whole number above 0)"},
        {{"--type", "20"}, "bad value for --type: '20' (four hexadecimal digits, e.g. 2025)"},
        {{"--reply-delay", "101"},
         "bad value for --reply-delay: '101' (milliseconds from 0 to 100)"},
        {{"--udp", "127.0.0.1:0"},
         "bad value for --udp: '127.0.0.1:0' (a port from 1 to 65535 for the datagrams to go to)"},
        {{"--machine-pty", "--machine-serial", "/dev/ttyUSB0"},
         "only one of --machine-pty and --machine-serial"},
        {{"--machine-serial"}, "--machine-serial needs a device"},
        {{"--cue", "00:57:59:24"},
         "bad value for --cue: '00:57:59:24' (a timecode from 00:58:00:00 to 02:00:00:00)"},
        {{"--fps", "29.97", "--cue", "01:01:00:00"},  // a label drop frame skips: 01:01:00;02
         ""},
        {{"--cue", "01:00:00:25"},
         "bad value for --cue: '01:00:00:25' (a timecode from 00:58:00:00 to 02:00:00:00)"},
    };
    for (const Case& c : cases) {
        SimOptions o;
        EXPECT_EQ(parse(c.args, o), c.message);
    }
}

// Numbers are plain decimal where decimal is meant: no hexadecimal, exponent, sign or blank,
// and an empty value is refused like any other bad one.
TEST(SimOptions, NumbersAreStrictDecimal) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--seconds", "0x10"}, "bad value for --seconds: '0x10' (a number of seconds above 0)"},
        {{"--seconds", " 16"}, "bad value for --seconds: ' 16' (a number of seconds above 0)"},
        {{"--seconds", "1e3"}, "bad value for --seconds: '1e3' (a number of seconds above 0)"},
        {{"--seconds", "inf"}, "bad value for --seconds: 'inf' (a number of seconds above 0)"},
        {{"--seconds", ""}, "bad value for --seconds: '' (a number of seconds above 0)"},
        {{"--frames", " 80"}, "bad value for --frames: ' 80' (a whole number above 0)"},
        {{"--seed", "+5"}, "bad value for --seed: '+5' (a whole number)"},
        {{"--seed", "5 "}, "bad value for --seed: '5 ' (a whole number)"},
        {{"--noise", " 0.1"}, "bad value for --noise: ' 0.1' (a fraction from 0 to 1)"},
        {{"--reply-delay", "\t2"},
         "bad value for --reply-delay: '\t2' (milliseconds from 0 to 100)"},
        {{"--position-rate", " 25"},
         "bad value for --position-rate: ' 25' (requests per second, 0 to 200)"},
        {{"--clip-churn", " 2"}, "bad value for --clip-churn: ' 2' (seconds from 0.01 to 86400)"},
        {{"--tcp", " 4000"}, "bad value for --tcp: ' 4000' ([HOST:]PORT with a numeric address)"},
        {{"--tcp", "127.0.0.1:+4000"},
         "bad value for --tcp: '127.0.0.1:+4000' ([HOST:]PORT with a numeric address)"},
        {{"--cue", ""}, "bad value for --cue: '' (a timecode HH:MM:SS:FF)"},
        {{"--byte-gap", "-1"}, "bad value for --byte-gap: '-1' (milliseconds from 0 to 100)"},
        {{"--overrun", "2"}, "bad value for --overrun: '2' (a fraction from 0 to 1)"},
        {{"--machine", "vcr"},
         "bad value for --machine: 'vcr' (one of ideal, vtr, server, slow, quirky, frozen, "
         "double, reverse, badnak, echo, dead, pauses, nocue, local, odetics, amp, vdcp)"},
        {{"--machine", "server", "--local-at", "3"},
         "--local-at needs a machine with a local mode; the server machine has none"},
        {{"--seconds", "2.5", "--reply-delay", "0.5", "--local-at", "0"}, ""},
    };
    for (const Case& c : cases) {
        SimOptions o;
        EXPECT_EQ(parse(c.args, o), c.message);
    }
}

// An offline recording opens no listener unless one is named; a paced one keeps its default.
TEST(SimOptions, FastRecordingsNeedNoListener) {
    struct Case {
        std::vector<std::string> args;
        bool tcp;
    };
    const Case cases[] = {
        {{"--fast", "--frames", "10", "--record", "f.bin"}, false},
        {{"--fast", "--frames", "10", "--record", "f.bin", "--tcp", "0"}, true},
        {{"--frames", "10", "--record", "f.bin"}, true},
        {{"--fast", "--frames", "10"}, true},
    };
    for (const Case& c : cases) {
        SimOptions o;
        EXPECT_EQ(parse(c.args, o), "");
        EXPECT_EQ(o.tcp.has_value(), c.tcp) << c.args.size();
    }
    SimOptions o;
    EXPECT_EQ(parse({"--machine", "vtr"}, o), "");
    EXPECT_EQ(o.machine.typeFamily, 0xB0);
    EXPECT_EQ(parse({"--machine", "vtr", "--type", "2025"}, o), "");
    EXPECT_EQ(o.machine.typeFamily, 0x20);
}

TEST(SimOptions, EndpointsTakeNumericAddresses) {
    Endpoint e;
    EXPECT_TRUE(parseEndpoint("4000", false, e));
    EXPECT_EQ(e.host, "127.0.0.1");
    EXPECT_TRUE(parseEndpoint("localhost:4001", true, e));
    EXPECT_EQ(e.host, "127.0.0.1");
    EXPECT_EQ(e.port, 4001);
    EXPECT_TRUE(parseEndpoint("[::1]:4002", true, e));
    EXPECT_EQ(e.host, "::1");
    EXPECT_FALSE(parseEndpoint("::1:4002", true, e));
    EXPECT_FALSE(parseEndpoint("127.0.0.1:", true, e));
}

}  // namespace
}  // namespace kt1::sim
