#include "transport/tcp_link.h"

namespace kt1 {

TcpLink::TcpLink(QObject* parent) : QObject(parent) {
    connect(&socket_, &QAbstractSocket::stateChanged, this, &TcpLink::stateChanged);
    connect(&socket_, &QAbstractSocket::errorOccurred, this, &TcpLink::socketError);
    connect(&socket_, &QIODevice::readyRead, this, &TcpLink::readAvailable);
    connect(&socket_, &QAbstractSocket::connected, this, &TcpLink::connected);
    connect(&socket_, &QAbstractSocket::disconnected, this, [this] {
        // A connection the server closed leaves the link inactive: the next click reconnects.
        active_ = false;
        emit disconnected();
    });
    // Unread data waits in the kernel, so a host slower than the link pushes back on it.
    socket_.setReadBufferSize(static_cast<qint64>(kSliceBytes));
    // Frames are tiny and must not wait for Nagle.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

bool TcpLink::activate(const QString& host, quint16 port) {
    if (active_) return true;
    if (host.isEmpty() || port == 0) return false;
    active_ = true;
    phase_ = QAbstractSocket::UnconnectedState;
    socket_.connectToHost(host, port);
    return true;
}

void TcpLink::deactivate() {
    active_ = false;
    socket_.abort();
    phase_ = QAbstractSocket::UnconnectedState;
}

void TcpLink::send(const uint8_t* bytes, size_t n) {
    if (!isConnected()) return;
    socket_.write(reinterpret_cast<const char*>(bytes), static_cast<qint64>(n));
}

void TcpLink::stateChanged(QAbstractSocket::SocketState state) {
    switch (state) {
        case QAbstractSocket::HostLookupState:
            phase_ = state;
            emit lookingUp();
            break;
        case QAbstractSocket::ConnectingState:
            phase_ = state;
            emit connecting();
            break;
        case QAbstractSocket::ConnectedState:
            phase_ = state;
            socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
            break;
        default:
            break;
    }
}

void TcpLink::socketError(QAbstractSocket::SocketError error) {
    // A server that closes the connection is a disconnect, not a failure.
    if (error == QAbstractSocket::RemoteHostClosedError) return;
    TcpErrorKind kind = TcpErrorKind::General;
    if (phase_ == QAbstractSocket::HostLookupState && error == QAbstractSocket::HostNotFoundError)
        kind = TcpErrorKind::Untyped;
    else if (phase_ == QAbstractSocket::HostLookupState ||
             phase_ == QAbstractSocket::ConnectingState)
        kind = TcpErrorKind::Connect;
    else if (phase_ == QAbstractSocket::ConnectedState)
        kind = TcpErrorKind::Receive;
    emit failed(kind, tcpErrorCode(error, socket_.errorString()));
}

void TcpLink::readAvailable() {
    reader_.read(socket_, receiver_);
}

}  // namespace kt1
