#pragma once

#include <QTcpSocket>
#include <array>

#include "transport/byte_receiver.h"
#include "transport/read_slice.h"
#include "transport/tcp_errors.h"

namespace kt1 {

// TCP client to the analyser interface. It is active from activate() until deactivate() or the
// end of its connection: a failed attempt leaves it active but unconnected, as the user's menu
// logic expects.
class TcpLink : public QObject {
    Q_OBJECT
  public:
    explicit TcpLink(QObject* parent = nullptr);

    void setReceiver(ByteReceiver receiver) { receiver_ = std::move(receiver); }

    // Starts the lookup and connection without waiting; false when it cannot start at all.
    bool activate(const QString& host, quint16 port);
    // Closes the socket; an open connection reports disconnected() before this returns.
    void deactivate();
    bool isActive() const { return active_; }
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

    void send(const uint8_t* bytes, size_t n);
    // The system's words for the last failure ("Connection refused").
    QString errorText() const { return socket_.errorString(); }

  signals:
    void lookingUp();
    void connecting();
    void connected();
    void disconnected();
    void failed(kt1::TcpErrorKind kind, int code);

  private:
    void stateChanged(QAbstractSocket::SocketState state);
    void socketError(QAbstractSocket::SocketError error);
    void readAvailable();

    QTcpSocket socket_;
    ByteReceiver receiver_;
    SlicedReader reader_;
    QAbstractSocket::SocketState phase_ = QAbstractSocket::UnconnectedState;
    bool active_ = false;
};

}  // namespace kt1
