#include "links/pty_source.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>

#include <cstdlib>

namespace kt1 {

std::string PtySource::open(const OpenWait&) {
    close();
    precision_ = StampPrecision::serial();
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return systemError("cannot open a pseudo-terminal");
    adopt(fd);
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
        std::string error = systemError("cannot unlock the pseudo-terminal");
        close();
        return error;
    }
    const char* name = ::ptsname(fd);
    if (!name) {
        std::string error = systemError("cannot name the pseudo-terminal");
        close();
        return error;
    }
    path_ = name;
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B38400);
        ::cfsetospeed(&t, B38400);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    return {};
}

bool PtySource::peerOpen() const {
    if (!isOpen()) return false;
    pollfd p{descriptor(), POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
}

}  // namespace kt1
