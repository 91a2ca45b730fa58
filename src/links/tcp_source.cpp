#include "links/tcp_source.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace kt1 {
namespace {

std::string limitText(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

}  // namespace

std::string TcpSource::finishConnect(int s, const OpenWait& wait) const {
    for (;;) {
        if (wait.stop()) return "interrupted while connecting to " + where();
        const int waitMs = wait.deadline.waitMs(200);
        if (waitMs == 0) {
            return "cannot connect to " + where() + ": no answer within " +
                   limitText(wait.deadline.seconds());
        }
        pollfd p{s, POLLOUT, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready < 0 && errno != EINTR) return systemError("cannot connect to " + where());
        if (ready <= 0) continue;
        int soError = 0;
        socklen_t len = sizeof soError;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
        if (soError == 0) return {};
        errno = soError;
        return systemError("cannot connect to " + where());
    }
}

std::string TcpSource::open(const OpenWait& wait) {
    close();
    precision_ = StampPrecision::network();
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
        const int s =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (s < 0) continue;
        adopt(s);
        if (::connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            error.clear();
        } else if (errno == EINPROGRESS) {
            error = finishConnect(s, wait);
        } else {
            error = systemError("cannot connect to " + where());
        }
        // Time that ran out is not given again to the next address.
        if (error.empty() || wait.deadline.waitMs(1) == 0 || wait.stop()) break;
    }
    freeaddrinfo(list);
    if (!error.empty()) {
        close();
        return error;
    }
    // Each frame goes out at once, not held back to fill a segment.
    const int noDelay = 1;
    ::setsockopt(descriptor(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    return {};
}

}  // namespace kt1
