#include "sim/terminal_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kt1::sim {

namespace {

std::string failed(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

}  // namespace

TerminalPort::~TerminalPort() {
    if (fd_ >= 0) ::close(fd_);
}

std::string TerminalPort::openPseudo() {
    fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return failed("cannot open a pseudo-terminal");
    if (::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0)
        return failed("cannot unlock the pseudo-terminal");
    const char* name = ::ptsname(fd_);
    if (!name) return failed("cannot name the pseudo-terminal");
    path_ = name;
    pseudo_ = true;
    termios t{};
    if (::tcgetattr(fd_, &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B38400);
        ::cfsetospeed(&t, B38400);
        ::tcsetattr(fd_, TCSANOW, &t);
    }
    return {};
}

std::string TerminalPort::openDevice(const std::string& device) {
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return failed("cannot open " + device);
    path_ = device;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return device + " is not a serial port";
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, B38400) != 0 || ::cfsetospeed(&t, B38400) != 0 ||
        ::tcsetattr(fd_, TCSANOW, &t) != 0) {
        return failed("cannot set " + device + " to 38400 8O1");
    }
    ::tcflush(fd_, TCIOFLUSH);
    return {};
}

bool TerminalPort::peerOpen() const {
    if (fd_ < 0) return false;
    if (!pseudo_) return true;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
}

long TerminalPort::write(const uint8_t* bytes, size_t n) {
    const ssize_t w = ::write(fd_, bytes, n);
    if (w < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return static_cast<long>(w);
}

void TerminalPort::waitWritable(int timeoutMs) const {
    pollfd p{fd_, POLLOUT, 0};
    ::poll(&p, 1, timeoutMs);
}

long TerminalPort::read(uint8_t* bytes, size_t n) {
    const ssize_t r = ::read(fd_, bytes, n);
    if (r < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return static_cast<long>(r);
}

}  // namespace kt1::sim
