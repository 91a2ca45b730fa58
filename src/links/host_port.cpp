#include "links/host_port.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace kt1 {
namespace {

std::optional<int> parsePortText(std::string_view text, int lowestPort) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v > 65535 || v < lowestPort) return std::nullopt;
    return v;
}

}  // namespace

std::optional<HostPort> parseHostPort(std::string_view text, BareText bare, int lowestPort) {
    HostPort out;
    std::string_view host = text;
    std::string_view port;
    bool portGiven = false;
    bool portOnly = false;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = text.substr(1, close - 1);
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':') return std::nullopt;
            port = text.substr(close + 2);
            portGiven = true;
        }
    } else if (const auto colons = std::count(text.begin(), text.end(), ':'); colons == 1) {
        const size_t colon = text.find(':');
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        portGiven = true;
    } else if (colons == 0 && bare == BareText::Port) {
        host = {};
        port = text;
        portGiven = portOnly = true;
    }
    if (host.empty() && !portOnly) return std::nullopt;
    if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    if (portGiven) {
        const std::optional<int> p = parsePortText(port, lowestPort);
        if (!p) return std::nullopt;
        out.port = *p;
    }
    out.host = std::string(host);
    return out;
}

bool toSocketAddress(const std::string& host, int port, sockaddr_storage& out, socklen_t& len) {
    std::memset(&out, 0, sizeof out);
    const std::string h = host == "localhost" ? "127.0.0.1" : host;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    if (inet_pton(AF_INET, h.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(port));
        len = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET6, h.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<uint16_t>(port));
        len = sizeof(sockaddr_in6);
        return true;
    }
    // A link-local IPv6 address with its scope (fe80::1%eth0): only the resolver reads those,
    // told to look nothing up.
    if (h.find('%') == std::string::npos || h.find(':') == std::string::npos) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(h.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    std::memcpy(&out, found->ai_addr, found->ai_addrlen);
    len = found->ai_addrlen;
    freeaddrinfo(found);
    return true;
}

std::string hostForPort(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace kt1
