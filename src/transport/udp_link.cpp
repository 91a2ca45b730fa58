#include "transport/udp_link.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostInfo>

namespace kt1 {

namespace {

// The IPv4 form of an address, so that ::ffff:127.0.0.1 and 127.0.0.1 compare equal.
QHostAddress ipv4(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : QHostAddress();
}

}  // namespace

UdpLink::UdpLink(QObject* parent) : QObject(parent) {}

UdpLink::~UdpLink() {
    closeSocket();
}

void UdpLink::closeSocket() {
    notifier_.reset();
    source_.reset();
    localAddress_ = QHostAddress();
    localPort_ = 0;
}

QHostAddress UdpLink::localAddressFor(const QHostAddress& remote) {
    const QHostAddress v4 = ipv4(remote);
    if (v4.isNull()) return {};
    if (v4.isLoopback()) return QHostAddress(QHostAddress::LocalHost);
    // Connecting a datagram socket sends nothing: it only asks the routing table which local
    // address a datagram to the server would leave from.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return {};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = htonl(v4.toIPv4Address());
    sockaddr_in local{};
    socklen_t length = sizeof local;
    QHostAddress found;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        found = QHostAddress(ntohl(local.sin_addr.s_addr));
    ::close(fd);
    return found;
}

bool UdpLink::bind(quint16 port) {
    port_ = port;
    wanted_ = true;
    return rebind();
}

void UdpLink::close() {
    wanted_ = false;
    closeSocket();
}

bool UdpLink::rebind() {
    if (!wanted_) return true;
    closeSocket();
    // Nothing is bound until the server is known: there is nobody to listen to before.
    if (server_.address.isNull()) {
        if (server_.lookupId >= 0) return true;
        if (!server_.text.isEmpty())
            emit status(QStringLiteral("no address for ") + server_.text +
                        QStringLiteral(": not listening"));
        return false;
    }
    const QHostAddress local = localAddressFor(server_.address);
    if (local.isNull()) {
        emit status(QStringLiteral("no local address reaches ") + server_.text);
        return false;
    }
    // Only the server's datagrams, from the port it answers on (the one bound here).
    auto source = std::make_unique<UdpSource>(local.toString().toStdString(), port_,
                                              server_.address.toString().toStdString(), port_);
    const Deadline now(0);
    if (std::string error = source->open(OpenWait{now}); !error.empty()) {
        // The system's reason follows the last ": "; kt1 says what it was doing in its own words.
        const QString reason = QString::fromStdString(error.substr(error.rfind(": ") + 2));
        const bool bindFailed = error.rfind("cannot bind", 0) == 0;
        emit status(
            (bindFailed
                 ? QStringLiteral("cannot listen on %1:%2: ").arg(local.toString()).arg(port_)
                 : QStringLiteral("cannot make a socket: ")) +
            reason);
        return false;
    }
    source_ = std::move(source);
    localAddress_ = local;
    localPort_ = static_cast<quint16>(source_->boundPort());
    notifier_ = std::make_unique<QSocketNotifier>(source_->descriptor(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &UdpLink::readAvailable);
    return true;
}

void UdpLink::resolve(Resolved& target, const QString& text, bool rebindAfter) {
    if (target.lookupId >= 0) QHostInfo::abortHostLookup(target.lookupId);
    target.text = text;
    target.lookupId = -1;
    target.address = ipv4(QHostAddress(text));
    if (!target.address.isNull() || text.isEmpty()) {
        if (rebindAfter) rebind();
        return;
    }
    target.lookupId =
        QHostInfo::lookupHost(text, this, [this, &target, rebindAfter](const QHostInfo& info) {
            target.lookupId = -1;
            for (const QHostAddress& a : info.addresses()) {
                if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                    target.address = a;
                    break;
                }
            }
            if (rebindAfter) rebind();
        });
    if (rebindAfter) rebind();
}

void UdpLink::setServer(const QString& address) {
    if (address != server_.text || server_.address.isNull()) resolve(server_, address, true);
}

void UdpLink::setRemote(const QString& host, quint16 port) {
    if (host != remote_.text || remote_.address.isNull()) resolve(remote_, host, false);
    remotePort_ = port;
}

void UdpLink::send(const uint8_t* bytes, size_t n) {
    if (remote_.address.isNull()) {
        emit invalidHost();
        return;
    }
    if (!isOpen()) return;
    source_->sendTo(remote_.address.toString().toStdString(), remotePort_, bytes, n);
}

void UdpLink::readAvailable() {
    continuation_.take();
    for (size_t taken = 0; taken < kSliceBytes;) {
        const LinkRead r = source_->read(buffer_.data(), buffer_.size());
        // Nothing waits, or an error a datagram socket recovers from by itself (an ICMP notice
        // of a send that found nobody): the notifier calls again.
        if (r.kind == LinkRead::Kind::Nothing || r.kind == LinkRead::Kind::Failed) return;
        if (r.kind == LinkRead::Kind::Dropped) {
            ++dropped_;
            // A stranger's flood counts against the slice too: the window goes on.
            taken += r.n + 1;
            emit droppedDatagram(QHostAddress(QString::fromStdString(source_->lastStrangerHost())),
                                 static_cast<quint16>(source_->lastStrangerPort()),
                                 static_cast<qint64>(r.n));
            if (!isOpen()) return;
            continue;
        }
        taken += r.n;
        if (receiver_) receiver_(buffer_.data(), r.n, r.stamp);
        // The receiver may have closed the link.
        if (!isOpen()) return;
    }
    // A slice taken: the rest after the events that wait.
    continuation_.post(this, [this] {
        if (isOpen()) readAvailable();
    });
}

}  // namespace kt1
