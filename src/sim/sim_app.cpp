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
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

#include "engine/files/own_file.h"
#include "links/pty_source.h"
#include "links/serial_source.h"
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
// At the end, hosts get what crossed within this bound, so a stalled one cannot hold the exit.
constexpr int kClientDrainMs = 300;
// A --fast run waits for slow hosts, but lets go of one that takes nothing for this long.
constexpr qint64 kStallMs = 5000;
// Bytes go to the hosts in batches every 1 to 12 ms, so batches end anywhere in a frame.
constexpr int64_t kMinFlushUs = 1000;
constexpr int64_t kMaxFlushUs = 12000;
// Work done between looks at the stop flag, and between turns of the event loop.
constexpr int64_t kEventsPerSlice = 4096;
// How long --wait-client lets a host that opened a terminal settle before the link starts.
constexpr int64_t kTerminalSettleMs = 300;
constexpr qint64 kSliceNs = 20'000'000;
// Simulated time a --fast run computes between deliveries.
constexpr int64_t kFastStepUs = 1'000'000;
constexpr qsizetype kMaxDatagram = 1400;
// A pcapng recording cuts the stream into reads where the line falls idle for longer than a
// few byte times, as a host reading the port would see it, and at most this many bytes.
constexpr int64_t kReadGapUs = 3 * SimLink::kByteUs;
constexpr size_t kMaxReadBytes = 256;

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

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

SimApp::~SimApp() {
    if (record_ >= 0) ::close(record_);
}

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

std::string SimApp::openTerminal(std::unique_ptr<Terminal>& t, const std::string& device) {
    t = std::make_unique<Terminal>();
    const Deadline now(0);
    if (device.empty()) {
        auto pty = std::make_unique<PtySource>();
        if (std::string error = pty->open(OpenWait{now}); !error.empty()) return error;
        t->path = pty->path();
        t->port = std::move(pty);
    } else {
        auto port = std::make_unique<SerialSource>(device, SerialSource::Role::Machine);
        if (std::string error = port->open(OpenWait{now}); !error.empty()) return error;
        t->path = device;
        t->port = std::move(port);
    }
    t->notifier = new QSocketNotifier(t->port->descriptor(), QSocketNotifier::Read, this);
    Terminal* raw = t.get();
    connect(t->notifier, &QSocketNotifier::activated, this, [this, raw] { readTerminal(*raw); });
    return {};
}

std::string SimApp::start() {
    if (!watchStopSignals())
        return std::string("cannot watch for signals: ") + std::strerror(errno);
    if (endsWith(options_.record, ".pcapng")) {
        std::string error;
        const std::string link = "kt1sim seed " + std::to_string(options_.link.seed);
        if (!capture_.open(options_.record, link, error, options_.ring)) return error;
    } else if (!options_.record.empty()) {
        // Opened without waiting: a FIFO nobody reads is refused rather than holding kt1sim.
        record_ = ::open(options_.record.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
        if (record_ < 0) return "cannot write " + options_.record + ": " + fileErrorReason(errno);
        ::fcntl(record_, F_SETFL, ::fcntl(record_, F_GETFL) & ~O_NONBLOCK);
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
        if (std::string error = openTerminal(pty_, {}); !error.empty()) return error;
        std::cout << "kt1sim: pseudo-terminal " << pty_->path << std::endl;
    }
    if (options_.machinePty || !options_.machineSerial.empty()) {
        if (std::string error = openTerminal(machine_, options_.machineSerial); !error.empty())
            return error;
        std::cout << "kt1sim: machine " << (options_.machinePty ? "pseudo-terminal " : "port ")
                  << machine_->path << std::endl;
    }
    if (options_.tapPtys) {
        static constexpr const char* kSides[2] = {"controller", "machine"};
        for (size_t i = 0; i < 2; ++i) {
            if (std::string error = openTerminal(tap_[i], {}); !error.empty()) return error;
            std::cout << "kt1sim: tap " << kSides[i] << " pseudo-terminal " << tap_[i]->path
                      << std::endl;
        }
    }
    timer_.start(options_.fast ? 0 : 1);
    if (gStopRequested) finish();  // a signal that came while the links opened
    return {};
}

// Someone to watch the run from its start: a host on the analyser copy, or without TCP and
// --pty, the outside controller on the machine's pseudo-terminal.
bool SimApp::clientPresent() const {
    if (server_ || pty_) return !clients_.empty() || (pty_ && pty_->port->peerOpen());
    return options_.machinePty && machine_->port->peerOpen();
}

int64_t SimApp::endUs() const {
    return options_.seconds > 0 ? static_cast<int64_t>(options_.seconds * 1e6) : INT64_MAX;
}

void SimApp::pump() {
    if (finishing_) return;
    if (gStopRequested) {
        finish();
        return;
    }
    // A terminal whose other side closed is watched again once it is reopened.
    for (Terminal* t : {pty_.get(), machine_.get(), tap_[0].get(), tap_[1].get()}) {
        if (t && !t->notifier->isEnabled() && t->port->peerOpen()) t->notifier->setEnabled(true);
    }
    if (!started_) {
        // --wait-client holds the link until a host is there to see it from the start.
        const bool canWait = server_ || pty_ || options_.machinePty;
        if (options_.waitClient && canWait) {
            if (!clientPresent()) {
                clientSeen_.invalidate();
                return;
            }
            // A host opening a terminal takes a moment to set it up and start reading; what
            // the simulated controller sent before that would reach it in one late read, every
            // reply looking instant. Over TCP the connection itself says the host is reading,
            // and a host that is the controller itself asks only once it reads.
            const bool settle = clients_.empty() && options_.link.controller;
            if (settle) {
                if (!clientSeen_.isValid()) clientSeen_.start();
                if (clientSeen_.elapsed() < kTerminalSettleMs) return;
            }
        }
        started_ = true;
        clock_.start();
        startEpochUs_ = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    }
    if (options_.fast) {
        runFast();
    } else {
        runPaced();
    }
}

// Runs the link up to this time in slices, looking at the stop flag between them; false when
// the run has to end now.
bool SimApp::advance(int64_t toUs) {
    QElapsedTimer slice;
    slice.start();
    while (!link_.advanceTo(toUs, kEventsPerSlice)) {
        if (gStopRequested) {
            finish();
            return false;
        }
        // However much there is to do, the event loop turns now and then.
        if (slice.nsecsElapsed() > kSliceNs) break;
    }
    return true;
}

// Simulated time kept level with the clock. A run of N seconds ends with what crossed up to N
// seconds, however late this turn is.
void SimApp::runPaced() {
    const int64_t now = std::min<int64_t>(clock_.nsecsElapsed() / 1000, endUs());
    if (!advance(now)) return;
    const bool end = link_.now() >= endUs() || link_.finished();
    // The outside controller gets its answers as they cross.
    machineOut_.clear();
    link_.takeMachinePort(machineOut_);
    if (machine_ && !machineOut_.empty()) send(*machine_, machineOut_.data(), machineOut_.size());
    // The tap's receivers get each line's bytes as they cross, like the machine port.
    sendTap();
    // So does the pseudo-terminal, an interface on a serial port; the network hosts get
    // them in batches, as an interface that buffers hands them on.
    takeCrossed();
    if (now >= nextFlushUs_ || end) {
        if (!crossed_.empty()) deliver(crossed_);
        crossed_.clear();
        crossedTimes_.clear();
        nextFlushUs_ = now + batches_.range(kMinFlushUs, kMaxFlushUs);
    }
    if (pty_ && !pty_->backlog.empty()) send(*pty_, nullptr, 0);
    if (end) finish();
}

// Simulated time as fast as it computes, a simulated second at a time, holding back while a
// host has not taken what it was sent.
void SimApp::runFast() {
    QElapsedTimer slice;
    slice.start();
    while (slice.nsecsElapsed() < kSliceNs) {
        if (gStopRequested) {
            finish();
            return;
        }
        if (hostsBackedUp()) {
            if (!stalled_.isValid()) stalled_.start();
            break;
        }
        stalled_.invalidate();
        if (!advance(std::min(link_.now() + kFastStepUs, endUs()))) return;
        flush();
        if (link_.now() >= endUs() || link_.finished()) {
            finish();
            return;
        }
    }
    if (pty_ && !pty_->backlog.empty()) send(*pty_, nullptr, 0);
}

bool SimApp::hostsBackedUp() const {
    for (const QTcpSocket* c : clients_) {
        if (c->bytesToWrite() > kMaxClientBacklog / 2) return true;
    }
    return pty_ && pty_->port->peerOpen() && pty_->backlog.size() > kMaxPtyBacklog / 2;
}

// Everything that crossed and has not yet gone out, to the hosts and the machine port.
void SimApp::flush() {
    takeCrossed();
    if (!crossed_.empty()) deliver(crossed_);
    crossed_.clear();
    crossedTimes_.clear();
    machineOut_.clear();
    link_.takeMachinePort(machineOut_);
    if (machine_ && !machineOut_.empty()) send(*machine_, machineOut_.data(), machineOut_.size());
    sendTap();
}

void SimApp::sendTap() {
    if (!options_.tapPtys) return;
    tapOut_[0].clear();
    tapOut_[1].clear();
    tapRuns_.clear();
    link_.takeTap(tapOut_[0], tapOut_[1], &tapRuns_);
    // Written in the order the bytes crossed, so that a receiver never sees a frame before the
    // tail of one that ended ahead of it on the other pair.
    size_t at[2] = {0, 0};
    for (const auto& [line, n] : tapRuns_) {
        const auto i = static_cast<size_t>(line);
        send(*tap_[i], tapOut_[i].data() + at[i], n);
        at[i] += n;
    }
    for (size_t i = 0; i < 2; ++i) {
        if (at[i] == 0 && !tap_[i]->backlog.empty()) send(*tap_[i], tapOut_[i].data(), 0);
    }
}

// Host input joins the link at the time it came, not at the last turn of the pump.
void SimApp::syncClock() {
    if (!started_ || options_.fast || finishing_) return;
    link_.advanceTo(std::min<int64_t>(clock_.nsecsElapsed() / 1000, endUs()), kEventsPerSlice);
}

void SimApp::takeCrossed() {
    const size_t fresh = crossed_.size();
    link_.takeCrossed(crossed_, capture_.isOpen() ? &crossedTimes_ : nullptr);
    if (pty_ && crossed_.size() > fresh)
        send(*pty_, crossed_.data() + fresh, crossed_.size() - fresh);
}

void SimApp::deliver(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    if (record_ >= 0) recordRaw(bytes);
    if (capture_.isOpen()) recordCapture(bytes);
    const QByteArray data(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
    // A host that stops reading is let go rather than buffered for without end (a --fast run
    // waits for it a while first).
    const bool letGo = !options_.fast || (stalled_.isValid() && stalled_.elapsed() > kStallMs);
    for (QTcpSocket* c : clients_) {
        if (letGo && c->bytesToWrite() > kMaxClientBacklog) {
            c->abort();
            continue;
        }
        c->write(data);
    }
    if (udp_) {
        for (qsizetype at = 0; at < data.size(); at += kMaxDatagram) {
            udp_->writeDatagram(data.mid(at, kMaxDatagram), udpPeer_,
                                static_cast<quint16>(options_.udp->port));
        }
    }
}

void SimApp::recordRaw(const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t w = ::write(record_, bytes.data() + at, bytes.size() - at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            recordFailed(w < 0 ? errno : ENOSPC);
            return;
        }
        at += static_cast<size_t>(w);
    }
}

void SimApp::recordFailed(int error) {
    std::cerr << "kt1sim: cannot write " << options_.record << ": " << std::strerror(error)
              << std::endl;
    if (record_ >= 0) ::close(record_);
    record_ = -1;
    capture_.close();
    exitCode_ = 1;
    // What the hosts are owed still goes to them; the run ends here.
    if (!finishing_) gStopRequested = 1;
}

void SimApp::recordCapture(const std::vector<uint8_t>& bytes) {
    size_t from = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const bool last = i + 1 == bytes.size();
        const bool cut = last || crossedTimes_[i + 1] - crossedTimes_[i] > kReadGapUs ||
                         i + 1 - from >= kMaxReadBytes;
        if (!cut) continue;
        // A read is taken when its last byte has arrived.
        capture_.write(startEpochUs_ + crossedTimes_[i] + SimLink::kByteUs, bytes.data() + from,
                       i + 1 - from);
        if (capture_.failed()) {
            recordFailed(errno);
            return;
        }
        from = i + 1;
    }
    if (!capture_.flush()) recordFailed(errno);
}

void SimApp::send(Terminal& t, const uint8_t* bytes, size_t n) {
    if (!t.port->peerOpen()) {
        t.backlog.clear();  // nobody listens: the bytes pass unseen, as on a real port
        return;
    }
    t.backlog.insert(t.backlog.end(), bytes, bytes + n);
    if (t.backlog.size() > kMaxPtyBacklog)
        t.backlog.erase(t.backlog.begin(), t.backlog.end() - kMaxPtyBacklog);
    const long w = t.port->send(t.backlog.data(), t.backlog.size());
    if (w > 0) t.backlog.erase(t.backlog.begin(), t.backlog.begin() + w);
}

void SimApp::acceptClients() {
    while (QTcpSocket* c = server_->nextPendingConnection()) {
        const int source = nextSource_++;
        // An interface sends each byte as it crosses the line: small writes held back for an
        // acknowledgement would make every reply look late to the analyser.
        c->setSocketOption(QAbstractSocket::LowDelayOption, 1);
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
    syncClock();
    link_.hostInput(source, reinterpret_cast<const uint8_t*>(data.constData()),
                    static_cast<size_t>(data.size()));
}

void SimApp::readUdp() {
    while (udp_->hasPendingDatagrams()) {
        const QNetworkDatagram d = udp_->receiveDatagram();
        // Only the host we send to may send frames back, from the port we send to: any other
        // local process could otherwise drive the machine.
        if (!d.isValid()) continue;
        if (!d.senderAddress().isEqual(udpPeer_, QHostAddress::TolerantConversion) ||
            d.senderPort() != options_.udp->port) {
            ++udpStrangers_;
            continue;
        }
        const QByteArray data = d.data();
        syncClock();
        link_.hostInput(kUdpSource, reinterpret_cast<const uint8_t*>(data.constData()),
                        static_cast<size_t>(data.size()));
    }
}

void SimApp::readTerminal(Terminal& t) {
    uint8_t buf[256];
    for (;;) {
        const LinkRead r = t.port->read(buf, sizeof buf);
        if (r.kind == LinkRead::Kind::Failed) {
            // The other side closed: wait for it to be opened again.
            t.notifier->setEnabled(false);
            return;
        }
        if (r.kind != LinkRead::Kind::Bytes) return;
        // A tap only listens: what is written to it goes nowhere.
        if (&t == tap_[0].get() || &t == tap_[1].get()) continue;
        syncClock();
        if (&t == machine_.get()) {
            link_.machinePortInput(buf, r.n);
        } else {
            link_.hostInput(kPtySource, buf, r.n);
        }
    }
}

void SimApp::finish() {
    if (finishing_) return;
    finishing_ = true;
    timer_.stop();
    // Everything that crossed goes out before the summary counts it.
    flush();
    if (record_ >= 0) {
        const int fd = std::exchange(record_, -1);
        if (::close(fd) != 0) recordFailed(errno);
    }
    if (capture_.isOpen()) {
        capture_.close();
        if (capture_.failed()) recordFailed(errno);
    }
    QElapsedTimer drain;
    drain.start();
    for (QTcpSocket* c : clients_) {
        while (c->state() == QAbstractSocket::ConnectedState && c->bytesToWrite() > 0 &&
               drain.elapsed() < kClientDrainMs) {
            c->waitForBytesWritten(static_cast<int>(kClientDrainMs - drain.elapsed()));
        }
    }
    // A serial reader loses what it has not read when the terminal closes: let it take the
    // rest, then give it a moment.
    bool linger = false;
    for (Terminal* t : {pty_.get(), machine_.get(), tap_[0].get(), tap_[1].get()}) {
        if (!t || !t->port->peerOpen()) continue;
        while (!t->backlog.empty() && drain.elapsed() < kClientDrainMs) {
            t->port->waitWritable(static_cast<int>(kClientDrainMs - drain.elapsed()));
            send(*t, nullptr, 0);
        }
        linger = true;
    }
    link_.close();
    const double seconds = started_ ? static_cast<double>(link_.now()) / 1e6 : 0.0;
    std::cout << summaryText(link_.stats(), link_.machine(), seconds) << std::flush;
    if (udpStrangers_ > 0) {
        std::cerr << "kt1sim: " << udpStrangers_ << " UDP datagrams from other senders than "
                  << endpointText(udpPeer_, static_cast<quint16>(options_.udp->port)) << " dropped"
                  << std::endl;
    }
    const int code = exitCode_;
    if (linger) {
        QTimer::singleShot(kPtyDrainMs, this, [code] { QCoreApplication::exit(code); });
        return;
    }
    QCoreApplication::exit(code);
}

}  // namespace kt1::sim
