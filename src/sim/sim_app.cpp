#include "sim/sim_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "sim/summary.h"

namespace kt1::sim {

namespace {

// Set by SIGINT and SIGTERM. The handler also writes a byte to a pipe that the event loop
// watches, so an idle loop wakes at once; a busy one sees the flag between slices of work.
volatile std::sig_atomic_t gStopRequested = 0;
int gWakeFd = -1;

void stopOnSignal(int) {
    gStopRequested = 1;
    const int saved = errno;
    const char b = 1;
    if (gWakeFd >= 0 && ::write(gWakeFd, &b, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
    errno = saved;
}

constexpr int kPtySource = 0;
constexpr int kUdpSource = 1;
constexpr qint64 kMaxClientBacklog = 1 << 20;
constexpr size_t kMaxPtyBacklog = 1 << 16;
constexpr int kPtyDrainMs = 300;
// At the end, clients get what crossed within this bound, so a stalled one cannot hold the exit.
constexpr int kClientDrainMs = 300;
// Work done between looks at the stop flag and between turns of the event loop.
constexpr int64_t kEventsPerSlice = 4096;
constexpr qint64 kSliceNs = 50'000'000;
// Bytes go to the hosts in batches every 1 to 12 ms, so batches end anywhere in a frame.
constexpr int64_t kMinFlushUs = 1000;
constexpr int64_t kMaxFlushUs = 12000;

std::string endpointText(const QHostAddress& address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? "[" + address.toString() + "]"
                             : address.toString();
    return host.toStdString() + ":" + std::to_string(port);
}

}  // namespace

SimApp::SimApp(const SimOptions& options, QObject* parent)
    : QObject(parent),
      options_(options),
      link_(options.machine, options.link),
      batches_(options.link.seed ^ 0xBA7C4E5ull) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &SimApp::pump);
}

SimApp::~SimApp() = default;

void SimApp::requestStop() {
    stopOnSignal(0);
}

bool SimApp::watchStopSignals() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    gWakeFd = fds[1];
    wakeRead_ = fds[0];
    auto* notifier = new QSocketNotifier(wakeRead_, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char buf[64];
        while (::read(wakeRead_, buf, sizeof buf) > 0) {
        }
        if (gStopRequested) finish();
    });
    struct sigaction sa {};
    sa.sa_handler = stopOnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

std::string SimApp::start() {
    if (!watchStopSignals())
        return std::string("cannot watch for signals: ") + std::strerror(errno);
    if (!options_.record.empty()) {
        record_.open(options_.record, std::ios::binary | std::ios::trunc);
        if (!record_) return "cannot write " + options_.record;
    }
    if (options_.tcp) {
        server_ = new QTcpServer(this);
        const QHostAddress address(QString::fromStdString(options_.tcp->host));
        if (!server_->listen(address, static_cast<quint16>(options_.tcp->port))) {
            return "cannot listen on TCP " + options_.tcp->host + ":" +
                   std::to_string(options_.tcp->port) + ": " + server_->errorString().toStdString();
        }
        connect(server_, &QTcpServer::newConnection, this, &SimApp::acceptClients);
        std::cout << "kt1sim: listening on TCP "
                  << endpointText(server_->serverAddress(), server_->serverPort()) << std::endl;
    }
    if (options_.udp) {
        udp_ = new QUdpSocket(this);
        udpPeer_ = QHostAddress(QString::fromStdString(options_.udp->host));
        // Bound to loopback unless a local address is named: a loopback peer is all we serve.
        const Endpoint local = options_.udpListen.value_or(Endpoint{"127.0.0.1", 0});
        if (!udpPeer_.isLoopback() && !options_.udpListen) {
            return "UDP to " + options_.udp->host +
                   " needs --udp-listen with the local address to send from";
        }
        if (!udp_->bind(QHostAddress(QString::fromStdString(local.host)),
                        static_cast<quint16>(local.port))) {
            return "cannot bind UDP " + local.host + ":" + std::to_string(local.port) + ": " +
                   udp_->errorString().toStdString();
        }
        connect(udp_, &QUdpSocket::readyRead, this, &SimApp::readUdp);
        std::cout << "kt1sim: sending UDP to "
                  << endpointText(udpPeer_, static_cast<quint16>(options_.udp->port)) << " from "
                  << endpointText(udp_->localAddress(), udp_->localPort()) << std::endl;
    }
    if (options_.pty) {
        pty_ = std::make_unique<PseudoTerminal>();
        if (std::string error = pty_->open(); !error.empty()) return error;
        ptyNotifier_ = new QSocketNotifier(pty_->fd(), QSocketNotifier::Read, this);
        connect(ptyNotifier_, &QSocketNotifier::activated, this, &SimApp::readPty);
        std::cout << "kt1sim: pseudo-terminal " << pty_->path() << std::endl;
    }
    timer_.start(1);
    if (gStopRequested) finish();  // a signal that came while the links opened
    return {};
}

bool SimApp::clientPresent() const {
    return !clients_.empty() || (pty_ && pty_->peerOpen());
}

void SimApp::pump() {
    if (finishing_) return;
    if (gStopRequested) {
        finish();
        return;
    }
    if (pty_ && !ptyNotifier_->isEnabled() && pty_->peerOpen()) ptyNotifier_->setEnabled(true);
    if (!started_) {
        // --wait-client holds the link until a host is there to see it from the start.
        const bool canWait = server_ || pty_;
        if (options_.waitClient && canWait && !clientPresent()) return;
        started_ = true;
        clock_.start();
    }
    // A run of N seconds ends with what crossed up to N seconds, however late this turn is.
    const int64_t endUs = options_.seconds > 0 ? static_cast<int64_t>(options_.seconds * 1e6) : 0;
    int64_t now = clock_.nsecsElapsed() / 1000;
    if (endUs > 0) now = std::min(now, endUs);
    // In slices, so that a stop request is seen and the event loop turns however much there is
    // to do.
    QElapsedTimer slice;
    slice.start();
    while (!link_.advanceTo(now, kEventsPerSlice)) {
        if (gStopRequested) {
            finish();
            return;
        }
        if (slice.nsecsElapsed() > kSliceNs) break;
    }
    const bool timeUp = endUs > 0 && link_.now() >= endUs;
    if (now >= nextFlushUs_ || timeUp || link_.finished()) {
        crossed_.clear();
        link_.takeCrossed(crossed_);
        if (!crossed_.empty()) deliver(crossed_);
        nextFlushUs_ = now + batches_.range(kMinFlushUs, kMaxFlushUs);
    }
    if (pty_ && !ptyBacklog_.empty() && pty_->peerOpen()) deliver({});
    if (timeUp || link_.finished()) finish();
}

void SimApp::deliver(const std::vector<uint8_t>& bytes) {
    if (record_.is_open() && !bytes.empty()) {
        record_.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
    }
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
    for (QTcpSocket* c : clients_) {
        // A host that stops reading is let go rather than buffered for without end.
        if (c->bytesToWrite() > kMaxClientBacklog) {
            c->abort();
            continue;
        }
        c->write(data);
    }
    if (udp_ && !data.isEmpty())
        udp_->writeDatagram(data, udpPeer_, static_cast<quint16>(options_.udp->port));
    if (pty_) {
        if (!pty_->peerOpen()) {
            ptyBacklog_.clear();  // nobody listens: the bytes pass unseen, as on a real port
            return;
        }
        ptyBacklog_.insert(ptyBacklog_.end(), bytes.begin(), bytes.end());
        if (ptyBacklog_.size() > kMaxPtyBacklog)
            ptyBacklog_.erase(ptyBacklog_.begin(), ptyBacklog_.end() - kMaxPtyBacklog);
        const long w = pty_->write(ptyBacklog_.data(), ptyBacklog_.size());
        if (w > 0) ptyBacklog_.erase(ptyBacklog_.begin(), ptyBacklog_.begin() + w);
    }
}

void SimApp::acceptClients() {
    while (QTcpSocket* c = server_->nextPendingConnection()) {
        const int source = nextSource_++;
        clients_.push_back(c);
        connect(c, &QTcpSocket::readyRead, this, [this, c, source] { readTcp(c, source); });
        connect(c, &QTcpSocket::disconnected, this, [this, c] {
            std::erase(clients_, c);
            c->deleteLater();
        });
    }
}

void SimApp::readTcp(QTcpSocket* client, int source) {
    const QByteArray data = client->readAll();
    link_.hostInput(source, reinterpret_cast<const uint8_t*>(data.constData()),
                    static_cast<size_t>(data.size()));
}

void SimApp::readUdp() {
    while (udp_->hasPendingDatagrams()) {
        const QNetworkDatagram d = udp_->receiveDatagram();
        // Only the host we send to may send frames back.
        if (!d.isValid() || !d.senderAddress().isEqual(udpPeer_, QHostAddress::TolerantConversion))
            continue;
        const QByteArray data = d.data();
        link_.hostInput(kUdpSource, reinterpret_cast<const uint8_t*>(data.constData()),
                        static_cast<size_t>(data.size()));
    }
}

void SimApp::readPty() {
    uint8_t buf[256];
    for (;;) {
        const long n = pty_->read(buf, sizeof buf);
        if (n < 0) {
            // The other side closed: wait for it to be opened again.
            ptyNotifier_->setEnabled(false);
            return;
        }
        if (n == 0) return;
        link_.hostInput(kPtySource, buf, static_cast<size_t>(n));
    }
}

void SimApp::finish() {
    if (finishing_) return;
    finishing_ = true;
    timer_.stop();
    // Everything that crossed goes out before the summary counts it.
    crossed_.clear();
    link_.takeCrossed(crossed_);
    deliver(crossed_);
    if (record_.is_open()) record_.close();
    QElapsedTimer drain;
    drain.start();
    for (QTcpSocket* c : clients_) {
        while (c->state() == QAbstractSocket::ConnectedState && c->bytesToWrite() > 0 &&
               drain.elapsed() < kClientDrainMs) {
            c->waitForBytesWritten(static_cast<int>(kClientDrainMs - drain.elapsed()));
        }
    }
    const double seconds = started_ ? static_cast<double>(link_.now()) / 1e6 : 0.0;
    std::cout << summaryText(link_.stats(), link_.machine(), seconds) << std::flush;
    // A serial reader loses what it has not read when the terminal closes: let it take the
    // rest, then give it a moment.
    while (pty_ && pty_->peerOpen() && !ptyBacklog_.empty() && drain.elapsed() < kClientDrainMs) {
        pty_->waitWritable(static_cast<int>(kClientDrainMs - drain.elapsed()));
        deliver({});
    }
    if (pty_ && pty_->peerOpen()) {
        QTimer::singleShot(kPtyDrainMs, this, [] { QCoreApplication::exit(0); });
        return;
    }
    QCoreApplication::exit(0);
}

}  // namespace kt1::sim
