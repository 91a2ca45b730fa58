#include "gui/links.h"

#include "engine/app/analyser.h"
#include "engine/app/settings.h"
#include "engine/control/controller.h"
#include "engine/session/session.h"
#include "gui/desktop_host.h"
#include "gui/tcp_monitor.h"
#include "serial/serial_setup.h"
#include "transport/packet_dump.h"
#include "transport/serial_ports.h"

namespace kt1 {

Links::Links(Session& session, DesktopHost& host, Terrorf& monitor, QObject* parent)
    : QObject(parent),
      session_(session),
      analyser_(session.analyser()),
      host_(host),
      monitor_(monitor),
      reads_(host) {
    // Every read goes through the batcher, stamped when it was read, then into the session:
    // serial reads through their line intake (parity markings, the tap's merger).
    const int serialSink =
        reads_.addSink([this](int, const uint8_t* b, size_t n, const ReadStamp& stamp, bool) {
            ReadStamp s = stamp;
            s.precision = serial_.stampPrecision();
            session_.interfaceRead(b, n, s, serial_.parityMarked());
        });
    const int tapSink = reads_.addSink(
        [this](int side, const uint8_t* b, size_t n, const ReadStamp& stamp, bool moreInPass) {
            const SerialLink& port = tapPorts_[static_cast<size_t>(side)];
            ReadStamp s = stamp;
            s.precision = port.stampPrecision();
            session_.tapRead(side, b, n, s, port.parityMarked(), moreInPass);
        });
    // An interface's network link hands bytes on in batches: its stamps have no bound.
    networkSink_ =
        reads_.addSink([this](int link, const uint8_t* b, size_t n, const ReadStamp& stamp, bool) {
            ReadStamp s = stamp;
            s.precision = StampPrecision::network();
            session_.networkRead(static_cast<LinkType>(link), b, n, s);
        });
    // Serial ports are read on threads of their own and their reads come stamped.
    serial_.setReceiver([this, serialSink](const uint8_t* b, size_t n, const ReadStamp& stamp) {
        reads_.add(serialSink, 0, b, n, stamp);
    });
    serial_.setParityMarking(true);
    for (int side = 0; side < 2; ++side) {
        tapPorts_[static_cast<size_t>(side)].setParityMarking(true);
        tapPorts_[static_cast<size_t>(side)].setReceiver(
            [this, side, tapSink](const uint8_t* b, size_t n, const ReadStamp& stamp) {
                reads_.add(tapSink, side, b, n, stamp);
            });
    }
    // TCP is read on a thread of its own, UDP on this one; the reads of both come stamped.
    tcp_.setReceiver([this](const uint8_t* b, size_t n, const ReadStamp& stamp) {
        receiveDumped(LinkType::Tcp, "TCP: ", b, n, stamp);
    });
    udp_.setReceiver([this](const uint8_t* b, size_t n, const ReadStamp& stamp) {
        receiveDumped(LinkType::Udp, "UDP: ", b, n, stamp);
    });

    connect(&serial_, &SerialLink::lost, this, [this](const QString& reason) {
        serialLost_ = true;
        if (selected_ == LinkType::Serial) indicator_ = LinkIndicator::Red;
        const QString why = portCaption() + QStringLiteral(" lost: ") + reason;
        monitor_.add2error(QStringLiteral("Serial: ") + why);
        emit changed();
        emit linkLost(why);
    });
    connect(&tcp_, &TcpLink::lookingUp, this,
            [this] { monitor_.add2error(QStringLiteral("TCP: Locating Server")); });
    connect(&tcp_, &TcpLink::connecting, this,
            [this] { monitor_.add2error(QStringLiteral("TCP: Server found, connecting")); });
    connect(&tcp_, &TcpLink::connected, this, [this] {
        indicator_ = LinkIndicator::Lime;
        selected_ = LinkType::Tcp;
        udp_.close();
        tcpWanted_ = true;
        stopRetrying();
        monitor_.add2error(QStringLiteral("TCP: connected"));
        emit changed();
        emit showTitle(QString());
    });
    connect(&tcp_, &TcpLink::disconnected, this, [this] {
        indicator_ = LinkIndicator::Red;
        monitor_.add2error(QStringLiteral("TCP: disconnected"));
        if (tcpWanted_) {
            // The peer went away: "Ethernet TCP" stays chosen and the link is tried again.
            emit linkLost(QStringLiteral("TCP ") + tcpTarget() + QStringLiteral(" disconnected"));
            scheduleRetry();
        } else if (selected_ == LinkType::Tcp) {
            selected_ = LinkType::None;
        }
        emit changed();
    });
    connect(&tcp_, &TcpLink::failed, this, [this](TcpErrorKind kind, int code) {
        const QString message = tcpErrorMessage(kind, code) + QStringLiteral(" (") +
                                tcp_.errorText() + QStringLiteral(", ") + tcpTarget() +
                                QStringLiteral(")");
        emit showTitle(QStringLiteral(" : ") + message);
        monitor_.add2error(QStringLiteral("TCP: ") + message);
        // The status line says it too: a long title is cut on a small screen.
        emit linkLost(QStringLiteral("TCP ") + message);
        if (tcpWanted_ && !tcp_.isConnected()) scheduleRetry();
    });
    connect(&udp_, &UdpLink::status, this,
            [this](const QString& text) { monitor_.add2error(QStringLiteral("UDP: ") + text); });
    connect(&udp_, &UdpLink::droppedDatagram, this,
            [this](const QHostAddress& sender, quint16 port, qint64 bytes) {
                if (!checkPackets_) return;
                monitor_.add2error(QStringLiteral("UDP: dropped %1 bytes from %2:%3, not the "
                                                  "server (%4 dropped)")
                                       .arg(bytes)
                                       .arg(sender.toString())
                                       .arg(port)
                                       .arg(udp_.droppedDatagrams()));
            });
    connect(&udp_, &UdpLink::invalidHost, this, [this] {
        monitor_.add2error(QStringLiteral("UDP: Invalid Host"));
        host_.showMessage(("Host not found: " + serverAddress()).toStdString());
    });
    // Reads of a watched link wait for the next refresh of the views; each hand-over is a
    // chance to see that the program no longer drives the link.
    connect(&reads_, &ReadBatcher::fed, this, &Links::reviewHandOver);
    setHandOverAtOnce(false);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        if (!tcpWanted_) return;
        monitor_.add2error(QStringLiteral("TCP: try %1 to %2").arg(++tries_).arg(tcpTarget()));
        tcp_.deactivate();
        connectTcp();
    });
}

Links::~Links() {
    // A connection that ends with the program is no loss to report or retry.
    tcpWanted_ = false;
    retry_.stop();
    disconnect(&tcp_, nullptr, this, nullptr);
    disconnect(&serial_, nullptr, this, nullptr);
    disconnect(&udp_, nullptr, this, nullptr);
}

int Links::nextRetrySeconds(int previous) {
    if (previous <= 0) return kFirstRetrySeconds;
    return std::min(previous * 2, kLongestRetrySeconds);
}

QString Links::tcpTarget() const {
    return serverAddress() + QLatin1Char(':') + QString::number(configuredPort());
}

void Links::scheduleRetry() {
    if (retry_.isActive()) return;
    retrySeconds_ = nextRetrySeconds(retrySeconds_);
    monitor_.add2error(QStringLiteral("TCP: next try in %1 s").arg(retrySeconds_));
    retry_.start(retrySeconds_ * 1000);
}

void Links::stopRetrying() {
    retry_.stop();
    retrySeconds_ = 0;
    tries_ = 0;
}

QString Links::serverAddress() const {
    return QString::fromLatin1(session_.settings().record().serverAddress());
}

quint16 Links::configuredPort() const {
    const int32_t port = session_.settings().record().tcpPort();
    return port > 0 && port <= 0xFFFF ? static_cast<quint16>(port) : 0;
}

void Links::receiveDumped(LinkType link, const char* prefix, const uint8_t* bytes, size_t n,
                          const ReadStamp& stamp) {
    if (checkPackets_) monitor_.add2error(dumpLine(prefix, bytes, n));
    reads_.add(networkSink_, static_cast<int>(link), bytes, n, stamp);
}

QString Links::linkName() const {
    switch (selected_) {
        case LinkType::Tcp:
            return QStringLiteral("tcp ") + serverAddress() + QLatin1Char(':') +
                   QString::number(configuredPort());
        case LinkType::Udp:
            return QStringLiteral("udp ") + serverAddress() + QLatin1Char(':') +
                   QString::number(configuredPort());
        default:
            if (tapOpen()) {
                return QStringLiteral("tap ") + tapPorts_[0].devicePath() +
                       QStringLiteral(" and ") + tapPorts_[1].devicePath();
            }
            return serial_.isOpen() ? serial_.devicePath() : QStringLiteral("serial");
    }
}

// --- serial --------------------------------------------------------------------------------

bool Links::openNumber(int number) {
    // Number 0 lets the user choose among the devices that exist, or type one.
    QString path = serialDevicePath(number);
    if (number == 0) {
        const SerialPortChoice choice = host_.choosePort(availableSerialPorts());
        number = choice.number;
        path = choice.devicePath;
    }
    portNumber_ = number;
    if (serial_.open(path)) {
        // A device outside the numbering is used for this run, as a device argument is.
        runDevice_ = number == 0;
        devicePath_ = path;
        return true;
    }
    if (path.isEmpty() && number != 0) {
        portProblem_ = serialNumberProblem(number);
    } else if (number != 0 || portProblem_.isEmpty()) {
        portProblem_ = serialOpenProblem(path, serial_.openError(), serial_.errorString());
    }
    return false;
}

std::optional<int> Links::OpenSerialPort(int number) {
    portProblem_.clear();
    return openOrChoose(number);
}

std::optional<int> Links::openOrChoose(int number) {
    serial_.close();
    runDevice_ = false;
    if (!openNumber(number)) {
        serial_.close();
        portNumber_ = 0;
        if (!openNumber(0)) {
            portNumber_ = 0;
            host_.showMessage(
                ("No serial port is open. " + portProblem_).toLocal8Bit().toStdString());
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
        portProblem_ = serialOpenProblem(devicePath, serial_.openError(), serial_.errorString());
        return openOrChoose(0);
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

void Links::warnOfLatency(const SerialLink& port) {
    // Once a run per device, on the status line: the link works, without its parity check.
    if (!port.parityKept() && parityWarned_.insert(port.devicePath().toStdString()).second)
        emit notice(QString::fromStdString(parityNotKeptNotice(port.devicePath().toStdString())));
    const AdapterLatency& latency = port.latency();
    const std::string warning = adapterLatencyWarning(latency);
    // Once a run per adapter: reopening the same port says nothing new.
    if (warning.empty() || !latencyWarned_.insert(latency.timerPath).second) return;
    const QString text = QString::fromStdString(warning);
    monitor_.add2error(QStringLiteral("Serial: ") + text);
    emit notice(text);
}

void Links::portOpened() {
    // Bytes that waited in the port before it was opened (a pseudo-terminal keeps them; a
    // real port's receiver was off) have no read time of their own: read at once, every
    // reply among them would time at 0 ms. The port starts from now on, as a tap does.
    serial_.discardWaitingInput();
    warnOfLatency(serial_);
    serialLost_ = false;
    portProblem_.clear();
    if (selected_ == LinkType::Serial) indicator_ = LinkIndicator::Grey;
    if (ModemWatch* watch = serial_.modemWatch())
        connect(watch, &ModemWatch::modemStatus, this, &Links::modemStatus);
    emit changed();
}

void Links::applyDtr(bool machineWindowShown) {
    serial_.setDtr(Controller::dtrFor(machineWindowShown, session_.settings().record().kt2()));
    if (machineWindowShown) setHandOverAtOnce(true);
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
            const uint8_t request[] = {0x61, 0x0C, 0x01};
            session_.sendFrame(request, sizeof request);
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

void Links::select(LinkType choice, bool checked) {
    if (checked)
        selected_ = choice;
    else if (selected_ == choice)
        selected_ = LinkType::None;
}

void Links::Serial1Click() {
    tcpWanted_ = false;
    stopRetrying();
    select(LinkType::Serial, selected_ != LinkType::Serial);
    udp_.close();
    portItemEnabled_ = selected_ == LinkType::Serial;
    indicator_ =
        serialLost_ && selected_ == LinkType::Serial ? LinkIndicator::Red : LinkIndicator::Grey;
    emit changed();
    tcp_.deactivate();
}

void Links::Ethernet1Click() {
    portItemEnabled_ = false;
    if (selected_ == LinkType::Tcp && !tcp_.isConnected()) {
        // Chosen but not connected: the click is a request to try again now.
        stopRetrying();
        tcp_.deactivate();
        indicator_ = LinkIndicator::Red;
        connectTcp();
        emit changed();
        return;
    }
    select(LinkType::Tcp, selected_ != LinkType::Tcp);
    udp_.close();
    if (tcp_.isActive()) {
        // Connected: the click only moves the choice for sending.
        tcpWanted_ = selected_ == LinkType::Tcp;
        emit changed();
        return;
    }
    indicator_ = LinkIndicator::Red;
    connectTcp();
    emit changed();
}

void Links::connectTcp() {
    tcpWanted_ = true;
    QString problem;
    if (serverAddress().trimmed().isEmpty())
        problem = QStringLiteral("no server address is set (Ethernet > Server Address)");
    else if (configuredPort() == 0)
        problem = QStringLiteral("the TCP port %1 is not 1 to 65535 (Ethernet > TCP Port No.)")
                      .arg(session_.settings().record().tcpPort());
    if (problem.isEmpty() && tcp_.activate(serverAddress(), configuredPort())) return;
    if (problem.isEmpty()) problem = QStringLiteral("the connection could not be started");
    tcpWanted_ = false;
    select(LinkType::Tcp, false);
    monitor_.add2error(QStringLiteral("TCP: ") + problem);
    emit showTitle(QStringLiteral(" : TCP: ") + problem);
    host_.showMessage(("Ethernet TCP: " + problem).toStdString());
}

void Links::UDP1Click() {
    tcpWanted_ = false;
    stopRetrying();
    select(LinkType::Udp, selected_ != LinkType::Udp);
    const quint16 port = configuredPort();
    // The socket exists only while UDP is the chosen link: nobody else on the machine or the
    // network can feed the analyser while it watches another link or a replay.
    if (selected_ != LinkType::Udp) {
        udp_.close();
    } else {
        udp_.setServer(serverAddress());
        if (port != 0 && udp_.localPort() != port) udp_.bind(port);
    }
    portItemEnabled_ = false;
    emit changed();
    tcp_.deactivate();
    if (!serverAddress().isEmpty()) udp_.setRemote(serverAddress(), port);
}

void Links::Checkpackets1Click() {
    checkPackets_ = !checkPackets_;
    emit changed();
}

void Links::serverAddressChanged() {
    udp_.setServer(serverAddress());
    // Frames from the host go to the new server too.
    if (selected_ == LinkType::Udp && !serverAddress().isEmpty())
        udp_.setRemote(serverAddress(), configuredPort());
}

bool Links::openTap(const QString& controllerSide, const QString& machineSide, QString& error) {
    const QString devices[] = {controllerSide, machineSide};
    for (size_t side = 0; side < 2; ++side) {
        if (!tapPorts_[side].open(devices[side])) {
            error = devices[side] + QStringLiteral(": ") + tapPorts_[side].errorString();
            tapPorts_[0].close();
            tapPorts_[1].close();
            monitor_.add2error(QStringLiteral("Tap: ") + error);
            return false;
        }
    }
    // Bytes that waited in the receivers before both were open would all be stamped with the
    // first read's time, and their replies timed at 0 ms: the tap starts from now on.
    for (SerialLink& port : tapPorts_) {
        port.discardWaitingInput();
        warnOfLatency(port);
    }
    monitor_.add2error(QStringLiteral("Tap: ") + controllerSide + QStringLiteral(" and ") +
                       machineSide);
    return true;
}

void Links::setHandOverAtOnce(bool atOnce) {
    if (atOnce == atOnce_) return;
    atOnce_ = atOnce;
    const int ms = atOnce ? 0 : kWatchHandOverMs;
    // A tap's two receivers always hand over at once: its merger puts their reads in order by
    // their stamps as they come, and reads held back on one side for a refresh would come
    // after later ones of the other.
    serial_.setHandOverInterval(ms);
    tcp_.setHandOverInterval(ms);
}

void Links::takeWaitingReads() {
    serial_.deliverWaiting();
    tcp_.deliverWaiting();
    reads_.drain();
}

void Links::reviewHandOver() {
    const bool driving = analyser_.shownWindows().machineControl() ||
                         (lastSent_.isValid() && lastSent_.elapsed() < kDrivingMs);
    setHandOverAtOnce(driving);
}

void Links::send(const uint8_t* bytes, size_t n) {
    // The answer to this frame is wanted at once.
    lastSent_.start();
    setHandOverAtOnce(true);
    switch (selected_) {
        case LinkType::Serial:
            serial_.send(bytes, n);
            break;
        case LinkType::Tcp:
            tcp_.send(bytes, n);
            break;
        case LinkType::Udp:
            udp_.send(bytes, n);
            break;
        case LinkType::None:
        case LinkType::Tap:
        case LinkType::Pty:
            break;
    }
}

}  // namespace kt1
