#include "sim/sim_app.h"

#include <QCoreApplication>
#include <QNetworkDatagram>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "sim/summary.h"

namespace kt1::sim {

namespace {

volatile std::sig_atomic_t gStopRequested = 0;

constexpr int kPtySource = 0;
constexpr int kUdpSource = 1;
constexpr qint64 kMaxClientBacklog = 1 << 20;
constexpr size_t kMaxPtyBacklog = 1 << 16;
constexpr int kPtyDrainMs = 300;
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
    gStopRequested = 1;
}

std::string SimApp::start() {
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
    std::signal(SIGINT, [](int) { gStopRequested = 1; });
    std::signal(SIGTERM, [](int) { gStopRequested = 1; });
    timer_.start(1);
    return {};
}

bool SimApp::clientPresent() const {
    return !clients_.empty() || (pty_ && pty_->peerOpen());
}

void SimApp::pump() {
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
    const int64_t now = clock_.nsecsElapsed() / 1000;
    link_.advanceTo(now);
    const bool timeUp = options_.seconds > 0 && now >= static_cast<int64_t>(options_.seconds * 1e6);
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
    timer_.stop();
    for (QTcpSocket* c : clients_) c->flush();
    if (record_.is_open()) record_.close();
    const double seconds = started_ ? static_cast<double>(link_.now()) / 1e6 : 0.0;
    std::cout << summaryText(link_.stats(), link_.machine(), seconds) << std::flush;
    // A serial reader loses what it has not read when the terminal closes: give it a moment.
    if (pty_ && pty_->peerOpen()) {
        QTimer::singleShot(kPtyDrainMs, this, [] { QCoreApplication::exit(0); });
        return;
    }
    QCoreApplication::exit(0);
}

}  // namespace kt1::sim
