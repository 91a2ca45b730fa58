#include "transport/udp_link.h"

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

UdpLink::UdpLink(QObject* parent) : QObject(parent) {
    connect(&socket_, &QIODevice::readyRead, this, &UdpLink::readAvailable);
}

bool UdpLink::bind(quint16 port) {
    if (socket_.state() != QAbstractSocket::UnconnectedState) socket_.close();
    if (socket_.bind(QHostAddress::AnyIPv4, port)) return true;
    emit status(socket_.errorString());
    return false;
}

void UdpLink::resolve(Resolved& target, const QString& text) {
    if (target.lookupId >= 0) QHostInfo::abortHostLookup(target.lookupId);
    target.text = text;
    target.lookupId = -1;
    target.address = ipv4(QHostAddress(text));
    if (!target.address.isNull() || text.isEmpty()) return;
    target.lookupId = QHostInfo::lookupHost(text, this, [&target](const QHostInfo& info) {
        target.lookupId = -1;
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                target.address = a;
                return;
            }
        }
    });
}

void UdpLink::setServer(const QString& address) {
    if (address != server_.text || server_.address.isNull()) resolve(server_, address);
}

void UdpLink::setRemote(const QString& host, quint16 port) {
    if (host != remote_.text || remote_.address.isNull()) resolve(remote_, host);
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
        const qint64 n = socket_.readDatagram(reinterpret_cast<char*>(buffer_.data()),
                                              static_cast<qint64>(buffer_.size()), &sender);
        if (n <= 0 || server_.address.isNull() || ipv4(sender) != server_.address) continue;
        taken += static_cast<size_t>(n);
        if (receiver_) receiver_(buffer_.data(), static_cast<size_t>(n));
    }
    if (socket_.hasPendingDatagrams()) continuation_.post(this, [this] { readAvailable(); });
}

}  // namespace kt1
