#include "transport/udp_link.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostInfo>
#include <QVariant>

namespace kt1 {

namespace {

// The IPv4 form of an address, so that ::ffff:127.0.0.1 and 127.0.0.1 compare equal.
QHostAddress ipv4(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : QHostAddress();
}

}  // namespace

UdpLink::UdpLink(QObject* parent) : QObject(parent) {
    connect(&socket_, &QIODevice::readyRead, this, &UdpLink::readAvailable);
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
    if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.close();
}

bool UdpLink::rebind() {
    if (!wanted_) return true;
    if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.close();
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
    if (socket_.bind(local, port_)) {
        // Datagrams are read on the window thread: room for a few seconds of a busy link, so a
        // window held up by a repaint or a loaded machine loses none (the system caps it).
        socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(4 << 20));
        return true;
    }
    emit status(socket_.errorString());
    return false;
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
    socket_.writeDatagram(reinterpret_cast<const char*>(bytes), static_cast<qint64>(n),
                          remote_.address, remotePort_);
}

void UdpLink::readAvailable() {
    continuation_.take();
    for (size_t taken = 0; taken < kSliceBytes && socket_.hasPendingDatagrams();) {
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 n =
            socket_.readDatagram(reinterpret_cast<char*>(buffer_.data()),
                                 static_cast<qint64>(buffer_.size()), &sender, &senderPort);
        if (n < 0) continue;
        if (server_.address.isNull() || ipv4(sender) != server_.address || senderPort != port_) {
            ++dropped_;
            emit droppedDatagram(ipv4(sender), senderPort, n);
            continue;
        }
        if (n == 0) continue;
        taken += static_cast<size_t>(n);
        if (receiver_) receiver_(buffer_.data(), static_cast<size_t>(n));
    }
    if (socket_.hasPendingDatagrams()) continuation_.post(this, [this] { readAvailable(); });
}

}  // namespace kt1
