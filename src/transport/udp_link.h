#pragma once

#include <QHostAddress>
#include <QUdpSocket>
#include <array>

#include "transport/byte_receiver.h"
#include "transport/read_slice.h"

namespace kt1 {

// UDP socket of the analyser interface. It listens from start-up whatever link is selected and
// takes datagrams only from the server: a datagram from any other sender is ignored whole.
class UdpLink : public QObject {
    Q_OBJECT
  public:
    explicit UdpLink(QObject* parent = nullptr);

    void setReceiver(ByteReceiver receiver) { receiver_ = std::move(receiver); }

    // (Re)binds to this local port on all IPv4 addresses; a failure is reported by status().
    bool bind(quint16 port);
    quint16 localPort() const { return socket_.localPort(); }

    // The only sender whose datagrams are taken; a host name is resolved in the background and
    // nothing is taken until it is.
    void setServer(const QString& address);
    // Destination of send().
    void setRemote(const QString& host, quint16 port);
    // One datagram; invalidHost() when the remote host has no address.
    void send(const uint8_t* bytes, size_t n);

    QHostAddress server() const { return server_.address; }

  signals:
    void status(const QString& text);
    void invalidHost();

  private:
    // An address text and what it resolved to; a lookup answer for an older text is dropped.
    struct Resolved {
        QString text;
        QHostAddress address;
        int lookupId = -1;
    };
    void resolve(Resolved& target, const QString& text);
    void readAvailable();

    QUdpSocket socket_;
    ByteReceiver receiver_;
    ReadContinuation continuation_;
    Resolved server_;
    Resolved remote_;
    quint16 remotePort_ = 0;
    std::array<uint8_t, 65536> buffer_{};
};

}  // namespace kt1
