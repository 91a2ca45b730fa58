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
                     "4",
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
    EXPECT_EQ(o.link.replyDelayUs, 4000);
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
        {{"--reply-delay", "12"}, "bad value for --reply-delay: '12' (milliseconds from 0 to 9)"},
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
