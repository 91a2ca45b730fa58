#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <memory>

#include "links/udp_source.h"
#include "transport/byte_receiver.h"
#include "transport/read_slice.h"

namespace kt1 {

// UDP socket of the analyser interface. It listens only between bind() and close(), on the local
// address that reaches the server only (loopback for a server on loopback), and takes datagrams
// only from the server's address and port: any other datagram is dropped whole and counted, so
// that no other local process or forged sender can feed the analyser.
//
// The socket is the link layer's UdpSource, watched by a notifier that stays armed: while a
// datagram waits, the window thread is told again, whatever happened to the last notice (a
// read cut short by a slice, a nested event loop), so the link is never left unread.
class UdpLink : public QObject {
    Q_OBJECT
  public:
    explicit UdpLink(QObject* parent = nullptr);
    ~UdpLink() override;

    // (Re)binds to this port on the local address that reaches the server, once the server's
    // address is known; true when bound or waiting for the server's name. A failure is reported
    // by status().
    bool bind(quint16 port);
    // Stops listening until the next bind().
    void close();
    // The bound address and port; 0 and null while nothing is bound.
    quint16 localPort() const { return localPort_; }
    QHostAddress localAddress() const { return localAddress_; }

    // Each datagram of the server with the stamp taken when it was read.
    void setReceiver(StampedReceiver receiver) { receiver_ = std::move(receiver); }

    // The only sender whose datagrams are taken, from the bound port; a host name is resolved in
    // the background and nothing is taken until it is.
    void setServer(const QString& address);
    // Destination of send().
    void setRemote(const QString& host, quint16 port);
    // One datagram; invalidHost() when the remote host has no address.
    void send(const uint8_t* bytes, size_t n);

    QHostAddress server() const { return server_.address; }
    // Datagrams dropped since start-up because another sender sent them.
    quint64 droppedDatagrams() const { return dropped_; }

    // The local IPv4 address whose route reaches this one: loopback for a loopback address;
    // null when no route does.
    static QHostAddress localAddressFor(const QHostAddress& remote);

  signals:
    void status(const QString& text);
    void invalidHost();
    // A datagram from another sender than the server was dropped.
    void droppedDatagram(const QHostAddress& sender, quint16 senderPort, qint64 bytes);

  private:
    // An address text and what it resolved to; a lookup answer for an older text is dropped.
    struct Resolved {
        QString text;
        QHostAddress address;
        int lookupId = -1;
    };
    void resolve(Resolved& target, const QString& text, bool rebind);
    bool rebind();
    void closeSocket();
    void readAvailable();

    bool isOpen() const { return source_ && source_->isOpen(); }

    std::unique_ptr<UdpSource> source_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QHostAddress localAddress_;
    quint16 localPort_ = 0;
    StampedReceiver receiver_;
    ReadContinuation continuation_;
    Resolved server_;
    Resolved remote_;
    quint16 remotePort_ = 0;
    quint16 port_ = 0;
    bool wanted_ = false;
    quint64 dropped_ = 0;
    std::array<uint8_t, 65536> buffer_{};
};

}  // namespace kt1
