#include "links/tcp_source.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "links/host_port.h"

namespace kt1 {
namespace {

std::string limitText(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

}  // namespace

std::string TcpSource::waitForConnect(const OpenWait& wait) const {
    for (;;) {
        if (wait.stop()) return "interrupted while connecting to " + where();
        const int waitMs = wait.deadline.waitMs(200);
        if (waitMs == 0) {
            return "cannot connect to " + where() + ": no answer within " +
                   limitText(wait.deadline.seconds());
        }
        pollfd p{descriptor(), POLLOUT, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0 && errno != EINTR) return systemError("cannot connect to " + where());
        if (ready <= 0) continue;
        if (const int error = connectResult(); error != 0) {
            errno = error;
            return systemError("cannot connect to " + where());
        }
        return {};
    }
}

int TcpSource::beginConnect(const sockaddr* to, socklen_t length) {
    close();
    precision_ = StampPrecision::network();
    const int s = ::socket(to->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0) return errno;
    adopt(s);
    // Frames are tiny and must not wait for Nagle.
    const int on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(s, to, length) == 0 || errno == EINPROGRESS) return 0;
    const int error = errno;
    close();
    return error;
}

int TcpSource::beginConnect(const std::string& numericHost) {
    sockaddr_storage to{};
    socklen_t length = 0;
    if (!toSocketAddress(numericHost, port_, to, length)) return EAFNOSUPPORT;
    return beginConnect(reinterpret_cast<const sockaddr*>(&to), length);
}

int TcpSource::connectResult() const {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(descriptor(), SOL_SOCKET, SO_ERROR, &error, &length) < 0) error = errno;
    return error;
}

long TcpSource::send(const uint8_t* bytes, size_t n) {
    const ssize_t w = ::send(descriptor(), bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? 0 : -1;
    return static_cast<long>(w);
}

std::string TcpSource::open(const OpenWait& wait) {
    close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (const int rc = getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &list);
        rc != 0) {
        return "cannot find " + host_ + ": " + gai_strerror(rc);
    }
    std::string error = "cannot connect to " + where();
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (const int started = beginConnect(a->ai_addr, a->ai_addrlen); started != 0) {
            errno = started;
            error = systemError("cannot connect to " + where());
        } else {
            error = waitForConnect(wait);
        }
        // Time that ran out is not given again to the next address.
        if (error.empty() || wait.deadline.waitMs(1) == 0 || wait.stop()) break;
    }
    freeaddrinfo(list);
    if (!error.empty()) close();
    return error;
}

}  // namespace kt1
