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

std::string hostText(const sockaddr_storage& a) {
    char text[INET6_ADDRSTRLEN] = "?";
    const void* raw =
        a.ss_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(a).sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr);
    ::inet_ntop(a.ss_family, raw, text, sizeof text);
    return text;
}

std::string addressText(const sockaddr_storage& a) {
    return hostForPort(hostText(a)) + ":" + std::to_string(portOf(a));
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
    // Room for a few seconds of a busy link, so a reader held up (kt1's window thread by a
    // repaint, a loaded machine) loses none; the system caps it.
    const int room = 4 << 20;
    ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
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
        lastStrangerHost_ = hostText(sender);
        lastStrangerPort_ = portOf(sender);
        lastStranger_ = addressText(sender);
        r.kind = LinkRead::Kind::Dropped;
        r.n = static_cast<size_t>(n);
        return r;
    }
    if (n > 0) {
        r.kind = LinkRead::Kind::Bytes;
        r.n = static_cast<size_t>(n);
        r.stamp = stampNow();
    }
    return r;
}

long UdpSource::sendTo(const std::string& host, int port, const uint8_t* bytes, size_t n) {
    sockaddr_storage to{};
    socklen_t length = 0;
    if (!isOpen() || !toSocketAddress(host, port, to, length)) return -1;
    ssize_t sent;
    do {
        sent = ::sendto(descriptor(), bytes, n, 0, reinterpret_cast<const sockaddr*>(&to), length);
    } while (sent < 0 && errno == EINTR);
    return static_cast<long>(sent);
}

}  // namespace kt1
