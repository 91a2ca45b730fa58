#include "transport/udp_link.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostInfo>
#include <cerrno>
#include <cstring>

namespace kt1 {

namespace {

// The IPv4 form of an address, so that ::ffff:127.0.0.1 and 127.0.0.1 compare equal.
QHostAddress ipv4(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : QHostAddress();
}

sockaddr_in socketAddress(const QHostAddress& address, quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address.toIPv4Address());
    return a;
}

QString systemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

}  // namespace

UdpLink::UdpLink(QObject* parent) : QObject(parent) {}

UdpLink::~UdpLink() {
    closeSocket();
}

void UdpLink::closeSocket() {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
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
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        emit status(QStringLiteral("cannot make a socket: ") + systemError(errno));
        return false;
    }
    const sockaddr_in at = socketAddress(local, port_);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        const int code = errno;
        ::close(fd);
        emit status(QStringLiteral("cannot listen on %1:%2: ").arg(local.toString()).arg(port_) +
                    systemError(code));
        return false;
    }
    // Datagrams are read on the window thread: room for a few seconds of a busy link, so a
    // window held up by a repaint or a loaded machine loses none (the system caps it).
    const int room = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    fd_ = fd;
    localAddress_ = QHostAddress(ntohl(bound.sin_addr.s_addr));
    localPort_ = ntohs(bound.sin_port);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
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
    if (fd_ < 0) return;
    const sockaddr_in to = socketAddress(remote_.address, remotePort_);
    ssize_t sent;
    do {
        sent = ::sendto(fd_, bytes, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (sent < 0 && errno == EINTR);
}

void UdpLink::readAvailable() {
    continuation_.take();
    for (size_t taken = 0; taken < kSliceBytes;) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer_.data(), buffer_.size(), 0,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Nothing waits (EAGAIN), or an error a datagram socket recovers from by itself
            // (an ICMP notice of a send that found nobody): the notifier calls again.
            return;
        }
        const QHostAddress sender(ntohl(from.sin_addr.s_addr));
        const quint16 senderPort = ntohs(from.sin_port);
        if (server_.address.isNull() || sender != server_.address || senderPort != port_) {
            ++dropped_;
            // A stranger's flood counts against the slice too: the window goes on.
            taken += static_cast<size_t>(n) + 1;
            emit droppedDatagram(sender, senderPort, n);
            if (fd_ < 0) return;
            continue;
        }
        if (n == 0) continue;
        taken += static_cast<size_t>(n);
        if (receiver_) receiver_(buffer_.data(), static_cast<size_t>(n));
        // The receiver may have closed the link.
        if (fd_ < 0) return;
    }
    // A slice taken: the rest after the events that wait.
    continuation_.post(this, [this] {
        if (fd_ >= 0) readAvailable();
    });
}

}  // namespace kt1
