#include "transport/tcp_link.h"

#include <QHostInfo>
#include <cerrno>
#include <system_error>

namespace kt1 {

namespace {

QString systemText(int error) {
    return QString::fromStdString(std::system_category().message(error));
}

}  // namespace

TcpLink::TcpLink(QObject* parent) : QObject(parent) {
    connectTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        closeSocket(false);
        fail(TcpErrorKind::Connect, kTcpTimedOut, systemText(ETIMEDOUT));
    });
}

TcpLink::~TcpLink() {
    ++attempt_;
    closeSocket(false);
}

bool TcpLink::activate(const QString& host, quint16 port) {
    if (active_) return true;
    if (host.isEmpty() || port == 0) return false;
    active_ = true;
    port_ = port;
    source_ = std::make_unique<TcpSource>(host.toStdString(), port);
    phase_ = Phase::LookingUp;
    const uint64_t attempt = ++attempt_;
    emit lookingUp();
    QHostInfo::lookupHost(host, this, [this, attempt](const QHostInfo& info) {
        if (attempt == attempt_ && phase_ == Phase::LookingUp) lookedUp(info);
    });
    return true;
}

void TcpLink::lookedUp(const QHostInfo& info) {
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        phase_ = Phase::Idle;
        const bool notFound =
            info.error() == QHostInfo::HostNotFound || info.error() == QHostInfo::NoError;
        const QAbstractSocket::SocketError error =
            notFound ? QAbstractSocket::HostNotFoundError : QAbstractSocket::UnknownSocketError;
        const QString text = notFound && info.errorString().isEmpty()
                                 ? QStringLiteral("Host not found")
                                 : info.errorString();
        fail(notFound ? TcpErrorKind::Untyped : TcpErrorKind::Connect, tcpErrorCode(error, text),
             text);
        return;
    }
    const QList<QHostAddress> found = info.addresses();
    addresses_.assign(found.begin(), found.end());
    nextAddress_ = 0;
    lastConnectError_ = 0;
    phase_ = Phase::Connecting;
    emit connecting();
    connectTimer_.start(kConnectTimeoutMs);
    connectNext();
}

void TcpLink::connectNext() {
    while (nextAddress_ < addresses_.size()) {
        const QHostAddress& address = addresses_[nextAddress_++];
        if (address.protocol() != QAbstractSocket::IPv4Protocol &&
            address.protocol() != QAbstractSocket::IPv6Protocol) {
            lastConnectError_ = EAFNOSUPPORT;
            continue;
        }
        if (const int error = source_->beginConnect(address.toString().toStdString()); error) {
            lastConnectError_ = error;
            continue;
        }
        // Writable once the connection has come up or failed.
        writable_ =
            std::make_unique<QSocketNotifier>(source_->descriptor(), QSocketNotifier::Write);
        connect(writable_.get(), &QSocketNotifier::activated, this, &TcpLink::connectDone);
        return;
    }
    connectTimer_.stop();
    phase_ = Phase::Idle;
    const int error = lastConnectError_ != 0 ? lastConnectError_ : ECONNREFUSED;
    fail(TcpErrorKind::Connect, tcpErrorCodeOfErrno(error), systemText(error));
}

void TcpLink::connectDone() {
    writable_.reset();
    int error = source_->connectResult();
    if (error == 0) {
        const uint64_t connection = attempt_;
        const bool reading = reader_.start(
            source_->descriptor(),
            [this] {
                QMetaObject::invokeMethod(
                    this, [this] { deliver(); }, Qt::QueuedConnection);
            },
            [this, connection](int gone) {
                QMetaObject::invokeMethod(
                    this, [this, connection, gone] { readerGone(connection, gone); },
                    Qt::QueuedConnection);
            },
            PortReader::EmptyRead::End);
        if (reading) {
            connectTimer_.stop();
            phase_ = Phase::Connected;
            emit connected();
            return;
        }
        error = errno != 0 ? errno : EMFILE;
    }
    source_->close();
    lastConnectError_ = error;
    connectNext();
}

void TcpLink::fail(TcpErrorKind kind, int code, const QString& text) {
    errorText_ = text;
    emit failed(kind, code);
}

void TcpLink::deliver() {
    reader_.take(taken_);
    if (receiver_) taken_.forEach(receiver_);
}

void TcpLink::readerGone(uint64_t connection, int error) {
    if (connection != attempt_ || phase_ != Phase::Connected) return;
    // What was read before the end is handed on, not lost with the connection.
    deliver();
    // A peer that closes or resets the connection disconnects; anything else is a failure.
    if (error != 0 && error != ECONNRESET)
        fail(TcpErrorKind::Receive, tcpErrorCodeOfErrno(error), systemText(error));
    closeSocket(true);
}

void TcpLink::send(const uint8_t* bytes, size_t n) {
    if (phase_ != Phase::Connected || n == 0) return;
    if (unsent_.empty()) {
        const long sent = source_->send(bytes, n);
        if (sent < 0) {
            // The reader sees the connection end and says so.
            fail(TcpErrorKind::Send, tcpErrorCodeOfErrno(errno), systemText(errno));
            return;
        }
        const size_t done = sent > 0 ? static_cast<size_t>(sent) : 0;
        if (done == n) return;
        bytes += done;
        n -= done;
    }
    // The kernel's buffer is full: the rest goes, in order, when it has room.
    unsent_.insert(unsent_.end(), bytes, bytes + n);
    if (!writable_) {
        writable_ =
            std::make_unique<QSocketNotifier>(source_->descriptor(), QSocketNotifier::Write);
        connect(writable_.get(), &QSocketNotifier::activated, this, &TcpLink::writeWaiting);
    }
}

void TcpLink::writeWaiting() {
    if (phase_ == Phase::Connected && !unsent_.empty()) {
        const long sent = source_->send(unsent_.data(), unsent_.size());
        if (sent > 0) {
            unsent_.erase(unsent_.begin(), unsent_.begin() + sent);
        } else if (sent < 0) {
            unsent_.clear();
            fail(TcpErrorKind::Send, tcpErrorCodeOfErrno(errno), systemText(errno));
        }
    }
    if (unsent_.empty()) writable_.reset();
}

void TcpLink::closeSocket(bool reportDisconnect) {
    const bool wasConnected = phase_ == Phase::Connected;
    if (wasConnected) deliver();
    reader_.stop();
    writable_.reset();
    connectTimer_.stop();
    if (source_) source_->close();
    unsent_.clear();
    phase_ = Phase::Idle;
    if (!wasConnected) return;
    // A connection that ended leaves the link inactive: the next click reconnects.
    active_ = false;
    if (reportDisconnect) emit disconnected();
}

void TcpLink::deactivate() {
    active_ = false;
    ++attempt_;
    closeSocket(true);
}

}  // namespace kt1
