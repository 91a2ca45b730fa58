#include "links/udp_source.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "links/host_port.h"

namespace kt1 {
namespace {

bool sameHost(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) return false;
    if (a.ss_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    }
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
}

}  // namespace

int portOf(const sockaddr_storage& a) {
    return ntohs(a.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in&>(a).sin_port
                                        : reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
}

std::string addressText(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = "?";
    const void* raw =
        a.ss_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(a).sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr);
    ::inet_ntop(a.ss_family, raw, text, sizeof text);
    return hostForPort(text) + ":" + std::to_string(portOf(a));
}

std::string UdpSource::open(const OpenWait&) {
    close();
    precision_ = StampPrecision::network();
    sockaddr_storage local{};
    socklen_t localLen = 0;
    socklen_t fromLen = 0;
    if (!toSocketAddress(bind_, port_, local, localLen))
        return "--bind takes a numeric address, not '" + bind_ + "'";
    if (!toSocketAddress(from_, fromPort_, fromAddress_, fromLen))
        return "--from takes a numeric address, not '" + from_ + "'";
    const int s = ::socket(local.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) return systemError("cannot open a UDP socket");
    adopt(s);
    if (::bind(s, reinterpret_cast<sockaddr*>(&local), localLen) != 0) {
        std::string error = systemError("cannot bind UDP " + bind_ + ":" + std::to_string(port_));
        close();
        return error;
    }
    sockaddr_storage bound{};
    socklen_t boundLen = sizeof bound;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&bound), &boundLen);
    boundPort_ = portOf(bound);
    return {};
}

LinkRead UdpSource::read(uint8_t* buffer, size_t size) {
    LinkRead r;
    sockaddr_storage sender{};
    socklen_t senderLen = sizeof sender;
    const ssize_t n =
        ::recvfrom(descriptor(), buffer, size, 0, reinterpret_cast<sockaddr*>(&sender), &senderLen);
    if (n < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            r.kind = LinkRead::Kind::Failed;
            r.error = errno;
        }
        return r;
    }
    // Datagrams from anyone but the interface are not ours to decode.
    if (!sameHost(sender, fromAddress_) || (fromPort_ != 0 && portOf(sender) != fromPort_)) {
        ++strangers_;
        lastStranger_ = addressText(sender);
        r.kind = LinkRead::Kind::Dropped;
        return r;
    }
    if (n > 0) {
        r.kind = LinkRead::Kind::Bytes;
        r.n = static_cast<size_t>(n);
        r.stamp = stampNow();
    }
    return r;
}

}  // namespace kt1
