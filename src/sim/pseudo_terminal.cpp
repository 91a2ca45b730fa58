#include "sim/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kt1::sim {

PseudoTerminal::~PseudoTerminal() {
    if (fd_ >= 0) ::close(fd_);
}

std::string PseudoTerminal::open() {
    fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) return std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    if (::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0) {
        return std::string("cannot unlock the pseudo-terminal: ") + std::strerror(errno);
    }
    const char* name = ::ptsname(fd_);
    if (!name) return std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    path_ = name;
    termios t{};
    if (::tcgetattr(fd_, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B38400);
        ::cfsetospeed(&t, B38400);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    return {};
}

bool PseudoTerminal::peerOpen() const {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
}

long PseudoTerminal::write(const uint8_t* bytes, size_t n) {
    const ssize_t w = ::write(fd_, bytes, n);
    if (w < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return static_cast<long>(w);
}

void PseudoTerminal::waitWritable(int timeoutMs) const {
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, timeoutMs);
}

long PseudoTerminal::read(uint8_t* bytes, size_t n) {
    const ssize_t r = ::read(fd_, bytes, n);
    if (r < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return static_cast<long>(r);
}

}  // namespace kt1::sim
