#include "serial/serial_setup.h"

#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <cerrno>
#include <cstring>

namespace kt1 {

namespace {

// Pseudo-terminal slaves (a simulator's, a network serial bridge's) have majors 136 to 143;
// the old BSD-style ones major 3.
bool isPseudoTerminalDevice(const struct stat& st) {
    if (!S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3;
}

}  // namespace

bool isPseudoTerminal(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && isPseudoTerminalDevice(st);
}

bool isPseudoTerminalPath(const std::string& device) {
    struct stat st {};
    return ::stat(device.c_str(), &st) == 0 && isPseudoTerminalDevice(st);
}

bool setUpSerialLine(int fd, SerialSetup& result, std::string& error, bool markParity) {
    result = SerialSetup{};
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        error = "is not a serial port";
        return false;
    }
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | IGNPAR | ISTRIP | IGNBRK);
    t.c_iflag |= INPCK;
    if (markParity) t.c_iflag |= PARMRK;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, B38400);
    ::cfsetospeed(&t, B38400);
    const bool pty = isPseudoTerminal(fd);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        const int refused = errno;
        // A pseudo-terminal carries no parity and may refuse to be asked for it once it has
        // dropped it; the rest of the line is still what the link needs. A real port that
        // refuses would read the line wrongly and stays an error.
        t.c_cflag &= ~static_cast<tcflag_t>(PARENB);
        if (!pty || ::tcsetattr(fd, TCSANOW, &t) != 0) {
            error = std::string("cannot be set up: ") + std::strerror(refused);
            return false;
        }
    }
    termios now{};
    const bool readBack = ::tcgetattr(fd, &now) == 0;
    result.parityMarked = readBack && (now.c_iflag & PARMRK) != 0;
    result.parityKept = readBack && (now.c_cflag & PARENB) != 0;
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0) {
        ss.flags |= ASYNC_LOW_LATENCY;
        result.lowLatency = ::ioctl(fd, TIOCSSERIAL, &ss) == 0;
    }
    return true;
}

std::string parityNotKeptNotice(const std::string& device) {
    return device + " keeps no parity (a pseudo-terminal): odd parity is not checked on it";
}

}  // namespace kt1
