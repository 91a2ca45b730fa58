#pragma once

#include <sys/socket.h>

#include <optional>
#include <string>
#include <string_view>

namespace kt1 {

// An address as typed: HOST, PORT, HOST:PORT, [IPv6] or [IPv6]:PORT. A text with two colons or
// more and no brackets is an IPv6 host without a port ("::1:4000" is an address, not ::1 and a
// port). Nothing is looked up here; each option checks the host it may take.
struct HostPort {
    std::string host;  // without brackets; empty when the text named only a port
    int port = -1;     // -1 when the text named no port
    bool hasPort() const { return port >= 0; }
};

// What a text without a colon names.
enum class BareText { Host, Port };

// Ports are decimal digits only, up to 65535 and at least lowestPort (0 for a listener that
// takes any free port). nullopt for an empty host before a colon, a bad port or stray brackets.
std::optional<HostPort> parseHostPort(std::string_view text, BareText bare, int lowestPort = 1);

// A numeric IPv4 or IPv6 address (or "localhost", taken as 127.0.0.1) with a port, as the
// socket calls take it. False for a name: the programs look no name up for a listening
// socket or a sender check.
bool toSocketAddress(const std::string& host, int port, sockaddr_storage& out, socklen_t& len);

// The host as an address is written before a port: an IPv6 address in brackets.
std::string hostForPort(const std::string& host);

}  // namespace kt1
