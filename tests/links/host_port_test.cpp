#include "links/host_port.h"

#include <gtest/gtest.h>

namespace kt1 {
namespace {

struct Case {
    const char* text;
    BareText bare;
    int lowestPort;
    bool ok;
    const char* host;
    int port;
};

TEST(HostPort, namesTheHostAndPortOfEveryForm) {
    const Case cases[] = {
        {"10.0.0.5:4000", BareText::Host, 1, true, "10.0.0.5", 4000},
        {"vtr-3", BareText::Host, 1, true, "vtr-3", -1},
        {"4000", BareText::Port, 1, true, "", 4000},
        {"4000", BareText::Host, 1, true, "4000", -1},
        {"[::1]:4002", BareText::Host, 1, true, "::1", 4002},
        {"[fe80::1%eth0]", BareText::Host, 1, true, "fe80::1%eth0", -1},
        // Unbracketed IPv6 is all host: the last group is not taken for a port.
        {"::1:4002", BareText::Port, 1, true, "::1:4002", -1},
        {"fe80::1", BareText::Host, 1, true, "fe80::1", -1},
        {"0", BareText::Port, 0, true, "", 0},
        {"h:65535", BareText::Host, 1, true, "h", 65535},
        // Refused: no host before the colon, bad or out-of-range ports, stray brackets.
        {"", BareText::Host, 1, false, "", 0},
        {"", BareText::Port, 1, false, "", 0},
        {":4000", BareText::Port, 1, false, "", 0},
        {"h:", BareText::Host, 1, false, "", 0},
        {"h:0", BareText::Host, 1, false, "", 0},
        {"h:65536", BareText::Host, 1, false, "", 0},
        {"h:+80", BareText::Host, 1, false, "", 0},
        {"h:80x", BareText::Host, 1, false, "", 0},
        {"h:000080", BareText::Host, 1, false, "", 0},
        {"[::1", BareText::Host, 1, false, "", 0},
        {"[::1]4000", BareText::Host, 1, false, "", 0},
        {"[]:4000", BareText::Host, 1, false, "", 0},
        {"[a]b]:1", BareText::Host, 1, false, "", 0},
        {"a]:1", BareText::Host, 1, false, "", 0},
    };
    for (const Case& c : cases) {
        const std::optional<HostPort> got = parseHostPort(c.text, c.bare, c.lowestPort);
        ASSERT_EQ(got.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(got->host, c.host) << c.text;
        EXPECT_EQ(got->port, c.port) << c.text;
    }
}

}  // namespace
}  // namespace kt1
