#include "links/serial_source.h"

#include <fcntl.h>
#include <termios.h>

#include "serial/adapter_latency.h"
#include "serial/serial_setup.h"

namespace kt1 {

std::string SerialSource::open(const OpenWait&) {
    close();
    latencyWarning_.clear();
    const int s = ::open(device_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s < 0) return systemError("cannot open " + device_);
    adopt(s);
    if (role_ == Role::Machine) return openMachinePort(s);
    SerialSetup setup;
    std::string error;
    if (!setUpSerialLine(s, setup, error)) {
        close();
        return device_ + " " + error;
    }
    // Marks were asked for: what the terminal does not mark reads as plain bytes.
    parityMarked_ = true;
    parityKept_ = setup.parityKept;
    // A USB adapter's latency timer decides how late its reads can be.
    const AdapterLatency latency = lowerAdapterLatency(device_);
    latencyWarning_ = adapterLatencyWarning(latency);
    precision_ = latency.precision();
    return {};
}

std::string SerialSource::openMachinePort(int fd) {
    precision_ = StampPrecision::serial();
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        close();
        return device_ + " is not a serial port";
    }
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | PARENB | PARODD | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::cfsetispeed(&t, B38400) != 0 || ::cfsetospeed(&t, B38400) != 0 ||
        ::tcsetattr(fd, TCSANOW, &t) != 0) {
        std::string error = systemError("cannot set " + device_ + " to 38400 8O1");
        close();
        return error;
    }
    parityKept_ = true;
    ::tcflush(fd, TCIOFLUSH);
    return {};
}

void SerialSource::flushInput() {
    if (isOpen()) ::tcflush(descriptor(), TCIFLUSH);
}

std::string TapPair::open(const OpenWait& wait) {
    for (SerialSource& side : sides)
        if (std::string error = side.open(wait); !error.empty()) return error;
    for (SerialSource& side : sides) side.flushInput();
    return {};
}

}  // namespace kt1
