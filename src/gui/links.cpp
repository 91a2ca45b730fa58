#include "gui/links.h"

#include "engine/app/analyser.h"
#include "engine/link/frame.h"
#include "gui/desktop_host.h"
#include "gui/tcp_monitor.h"
#include "transport/packet_dump.h"
#include "transport/serial_ports.h"

namespace kt1 {

Links::Links(Analyser& analyser, DesktopHost& host, Terrorf& monitor, QObject* parent)
    : QObject(parent), analyser_(analyser), host_(host), monitor_(monitor), reads_(analyser, host) {
    serial_.setReceiver([this](const uint8_t* b, size_t n) {
        if (tap_) tap_(b, n);
        reads_.add(b, n);
    });
    tcp_.setReceiver([this](const uint8_t* b, size_t n) { receiveDumped("TCP: ", b, n); });
    udp_.setReceiver([this](const uint8_t* b, size_t n) { receiveDumped("UDP: ", b, n); });

    connect(&serial_, &SerialLink::lost, this, [this](const QString& reason) {
        monitor_.add2error(QStringLiteral("Serial: ") + portCaption() + QStringLiteral(" ") +
                           reason);
        emit changed();
    });
    connect(&tcp_, &TcpLink::lookingUp, this,
            [this] { monitor_.add2error(QStringLiteral("TCP: Locating Server")); });
    connect(&tcp_, &TcpLink::connecting, this,
            [this] { monitor_.add2error(QStringLiteral("TCP: Server found, connecting")); });
    connect(&tcp_, &TcpLink::connected, this, [this] {
        indicator_ = LinkIndicator::Lime;
        selected_ = LinkChoice::Tcp;
        monitor_.add2error(QStringLiteral("TCP: connected"));
        emit changed();
        emit showTitle(QString());
    });
    connect(&tcp_, &TcpLink::disconnected, this, [this] {
        indicator_ = LinkIndicator::Red;
        if (selected_ == LinkChoice::Tcp) selected_ = LinkChoice::None;
        monitor_.add2error(QStringLiteral("TCP: disconnected"));
        emit changed();
    });
    connect(&tcp_, &TcpLink::failed, this, [this](TcpErrorKind kind, int code) {
        const QString message = tcpErrorMessage(kind, code);
        emit showTitle(QStringLiteral(" : ") + message);
        monitor_.add2error(QStringLiteral("TCP: ") + message);
    });
    connect(&udp_, &UdpLink::status, this,
            [this](const QString& text) { monitor_.add2error(QStringLiteral("UDP: ") + text); });
    connect(&udp_, &UdpLink::invalidHost, this, [this] {
        monitor_.add2error(QStringLiteral("UDP: Invalid Host"));
        host_.showMessage(("Host not found: " + serverAddress()).toStdString());
    });
}

QString Links::serverAddress() const {
    return QString::fromLatin1(analyser_.settings().serverAddress());
}

quint16 Links::configuredPort() const {
    const int32_t port = analyser_.settings().tcpPort();
    return port > 0 && port <= 0xFFFF ? static_cast<quint16>(port) : 0;
}

void Links::receiveDumped(const char* prefix, const uint8_t* bytes, size_t n) {
    if (tap_) tap_(bytes, n);
    if (checkPackets_) monitor_.add2error(dumpLine(prefix, bytes, n));
    reads_.add(bytes, n);
}

QString Links::linkName() const {
    switch (selected_) {
        case LinkChoice::Tcp:
            return QStringLiteral("tcp ") + serverAddress() + QLatin1Char(':') +
                   QString::number(configuredPort());
        case LinkChoice::Udp:
            return QStringLiteral("udp ") + serverAddress() + QLatin1Char(':') +
                   QString::number(configuredPort());
        default:
            return serial_.isOpen() ? serial_.devicePath() : QStringLiteral("serial");
    }
}

// --- serial --------------------------------------------------------------------------------

bool Links::openNumber(int number) {
    // Number 0 lets the user choose among the ports that exist.
    if (number == 0) number = host_.choosePort(availableSerialPorts());
    portNumber_ = number;
    return serial_.open(serialDevicePath(number));
}

std::optional<int> Links::OpenSerialPort(int number) {
    serial_.close();
    runDevice_ = false;
    if (!openNumber(number)) {
        serial_.close();
        portNumber_ = 0;
        if (!openNumber(0)) {
            host_.showMessage(serial_.errorString().toStdString());
            emit changed();
            return std::nullopt;
        }
    }
    portOpened();
    return portNumber_;
}

std::optional<int> Links::openSerialDevice(const QString& devicePath) {
    serial_.close();
    if (!serial_.open(devicePath)) {
        host_.showMessage(
            (devicePath + QStringLiteral(": ") + serial_.errorString()).toStdString());
        return OpenSerialPort(0);
    }
    portNumber_ = serialPortNumber(devicePath);
    devicePath_ = devicePath;
    runDevice_ = true;
    portOpened();
    return portNumber_;
}

QString Links::portCaption() const {
    if (runDevice_ && portNumber_ == 0) {
        QString name = devicePath_;
        if (name.startsWith(QStringLiteral("/dev/"))) name.remove(0, 5);
        return QStringLiteral("Com ") + name;
    }
    return QStringLiteral("Com") + QString::number(portNumber_);
}

void Links::portOpened() {
    if (ModemWatch* watch = serial_.modemWatch())
        connect(watch, &ModemWatch::modemStatus, this, &Links::modemStatus);
    emit changed();
}

void Links::applyDtr(bool machineWindowShown) {
    serial_.setDtr(machineWindowShown != analyser_.settings().kt2());
}

void Links::setVideo(bool on) {
    video_ = on;
    ModemWatch* watch = serial_.modemWatch();
    if (!watch) return;
    if (on)
        watch->arm(kCtsMask);
    else
        watch->disarm();
}

void Links::modemStatus() {
    ModemWatch* watch = serial_.modemWatch();
    if (!watch) return;
    if (watch->dsrChanged()) {
        if (watch->dsr()) {
            // The interface came up: ask for the LTC position.
            const Frame request = Frame::make(0x61, 0x0C, {0x01});
            send(request.begin(), static_cast<size_t>(request.length));
        }
        watch->arm(kDsrMask);
    }
    if (watch->ctsChanged()) {
        if (!watch->cts()) emit pollTick();
        if (video_)
            watch->arm(kCtsMask);
        else
            watch->disarm();
    }
}

// --- selection -----------------------------------------------------------------------------

void Links::select(LinkChoice choice, bool checked) {
    if (checked)
        selected_ = choice;
    else if (selected_ == choice)
        selected_ = LinkChoice::None;
}

void Links::Serial1Click() {
    select(LinkChoice::Serial, selected_ != LinkChoice::Serial);
    portItemEnabled_ = selected_ == LinkChoice::Serial;
    indicator_ = LinkIndicator::Grey;
    emit changed();
    tcp_.deactivate();
}

void Links::Ethernet1Click() {
    select(LinkChoice::Tcp, selected_ != LinkChoice::Tcp);
    portItemEnabled_ = false;
    if (tcp_.isActive()) {
        emit changed();
        return;
    }
    indicator_ = LinkIndicator::Red;
    if (!tcp_.activate(serverAddress(), configuredPort())) select(LinkChoice::Tcp, false);
    emit changed();
}

void Links::UDP1Click() {
    select(LinkChoice::Udp, selected_ != LinkChoice::Udp);
    const quint16 port = configuredPort();
    if (port != 0 && udp_.localPort() != port) udp_.bind(port);
    portItemEnabled_ = false;
    emit changed();
    tcp_.deactivate();
    if (!serverAddress().isEmpty()) udp_.setRemote(serverAddress(), port);
}

void Links::Checkpackets1Click() {
    checkPackets_ = !checkPackets_;
    emit changed();
}

void Links::listenUdp() {
    udp_.bind(configuredPort());
    serverAddressChanged();
}

void Links::serverAddressChanged() {
    udp_.setServer(serverAddress());
}

void Links::send(const uint8_t* bytes, size_t n) {
    switch (selected_) {
        case LinkChoice::Serial:
            serial_.send(bytes, n);
            break;
        case LinkChoice::Tcp:
            tcp_.send(bytes, n);
            break;
        case LinkChoice::Udp:
            udp_.send(bytes, n);
            break;
        case LinkChoice::None:
            break;
    }
}

}  // namespace kt1
