#include "transport/serial_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "serial/serial_setup.h"

namespace kt1 {

namespace {
QString systemText(int error) {
    return QString::fromStdString(std::system_category().message(error));
}
}  // namespace

SerialLink::SerialLink(QObject* parent) : QObject(parent) {
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLink::portError);
}

SerialLink::~SerialLink() {
    close();
}

bool SerialLink::open(const QString& devicePath) {
    close();
    error_.clear();
    port_.setPortName(devicePath);
    port_.setBaudRate(QSerialPort::Baud38400);
    port_.setDataBits(QSerialPort::Data8);
    // A pseudo-terminal that has dropped parity once refuses to be asked for it again, and
    // the port would not open a second time: the line set-up below asks for it as it can.
    port_.setParity(isPseudoTerminalPath(devicePath.toStdString()) ? QSerialPort::NoParity
                                                                   : QSerialPort::OddParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);
    // Written here, read by the reader through a descriptor of its own.
    if (devicePath.isEmpty() || !port_.open(QIODevice::WriteOnly)) {
        error_ = devicePath.isEmpty() ? tr("No serial port chosen") : port_.errorString();
        openError_ =
            devicePath.isEmpty() ? int(QSerialPort::DeviceNotFoundError) : int(port_.error());
        if (port_.isOpen()) port_.close();
        return false;
    }
    setModemBit(TIOCM_RTS, true);
    setDtr(false);
    SerialSetup setup;
    std::string error;
    setUpSerialLine(static_cast<int>(port_.handle()), setup, error, wantParityMarks_);
    parityMarked_ = setup.parityMarked;
    parityKept_ = setup.parityKept;
    latency_ = lowerAdapterLatency(devicePath.toStdString(), sysfsRoot_);
    if (!startReading()) {
        close();
        return false;
    }
    watch_ = std::make_unique<ModemWatch>(lines_ ? *lines_ : *this);
    opened_ = true;
    return true;
}

bool SerialLink::startReading() {
    const int fd = static_cast<int>(port_.handle());
    // The port object keeps the device to itself (exclusive use); our reading descriptor is
    // let in for the moment it takes to open the same device anew.
    ::ioctl(fd, TIOCNXCL);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    readFd_ = ::open(self.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const int error = errno;
    ::ioctl(fd, TIOCEXCL);
    const uint64_t opening = ++opening_;
    if (readFd_ >= 0 && reader_.start(
                            readFd_,
                            [this] {
                                QMetaObject::invokeMethod(
                                    this, [this] { deliver(); }, Qt::QueuedConnection);
                            },
                            [this, opening](int gone) {
                                QMetaObject::invokeMethod(
                                    this, [this, opening, gone] { readerGone(opening, gone); },
                                    Qt::QueuedConnection);
                            }))
        return true;
    error_ = systemText(readFd_ >= 0 ? errno : error);
    openError_ = (error == EACCES || error == EPERM || error == EBUSY)
                     ? int(QSerialPort::PermissionError)
                     : int(QSerialPort::UnknownError);
    return false;
}

void SerialLink::deliver() {
    reader_.take(taken_);
    taken_.forEach([this](const uint8_t* bytes, size_t n, const ReadStamp& stamp) {
        if (discardUpTo_ != kNoStamp && stamp.steadyMicros <= discardUpTo_) return;
        if (receiver_) receiver_(bytes, n, stamp);
    });
}

void SerialLink::readerGone(uint64_t opening, int error) {
    // What it read before the end is handed on, not lost with the port.
    deliver();
    if (opening != opening_ || !opened_) return;
    lose(error == 0 ? tr("the device hung up") : systemText(error));
}

void SerialLink::lose(const QString& reason) {
    // The port's own error can come before the reader's end: what the reader took is handed
    // on all the same.
    deliver();
    close();
    emit lost(reason);
}

void SerialLink::discardWaitingInput() {
    if (!port_.isOpen()) return;
    port_.clear(QSerialPort::Input);
    // The reader may have taken some of it already: reads up to now go too.
    discardUpTo_ = readStampMicros();
}

void SerialLink::close() {
    opened_ = false;
    reader_.stop();
    if (readFd_ >= 0) ::close(readFd_);
    readFd_ = -1;
    latency_ = AdapterLatency{};
    watch_.reset();
    if (port_.isOpen()) port_.close();
}

void SerialLink::send(const uint8_t* bytes, size_t n) {
    if (!port_.isOpen()) return;
    port_.write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(n));
}

void SerialLink::setDtr(bool on) {
    dtr_ = on;
    setModemBit(TIOCM_DTR, on);
}

bool SerialLink::setModemBit(int bit, bool on) {
    if (!port_.isOpen()) return false;
    // Straight to the driver: a pseudo-terminal refuses modem ioctls, and that is no error.
    return ::ioctl(static_cast<int>(port_.handle()), on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool SerialLink::readLines(bool& dsr, bool& cts) {
    if (!port_.isOpen()) return false;
    int bits = 0;
    if (::ioctl(static_cast<int>(port_.handle()), TIOCMGET, &bits) != 0) return false;
    dsr = (bits & TIOCM_DSR) != 0;
    cts = (bits & TIOCM_CTS) != 0;
    return true;
}

bool SerialLink::hungUp() {
    pollfd p{readFd_ >= 0 ? readFd_ : static_cast<int>(port_.handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void SerialLink::portError(QSerialPort::SerialPortError error) {
    // The port may already have closed itself on a resource error; it was ours until then.
    if (!opened_) return;
    // The reader finds a device gone while reading; a write finds it here.
    if (error != QSerialPort::ResourceError) return;
    lose(!port_.isOpen() || hungUp() ? tr("the device hung up") : port_.errorString());
}

}  // namespace kt1
