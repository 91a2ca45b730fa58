#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

#include "links/tcp_source.h"
#include "transport/byte_receiver.h"
#include "transport/port_reader.h"
#include "transport/tcp_errors.h"

class QHostInfo;

namespace kt1 {

// TCP client to the analyser interface. It is active from activate() until deactivate() or the
// end of its connection: a failed attempt leaves it active but unconnected, as the user's menu
// logic expects.
//
// The connection is the link layer's TcpSource. It is read on a thread of its own (PortReader),
// which stamps each read as it returns, as a serial port is: a busy window does not make a
// command and its reply one read. The lookup, the connecting and the writing stay on this
// object's thread, and none of them waits.
class TcpLink : public QObject {
    Q_OBJECT
  public:
    explicit TcpLink(QObject* parent = nullptr);
    ~TcpLink() override;

    void setReceiver(StampedReceiver receiver) { receiver_ = std::move(receiver); }

    // Starts the lookup and connection without waiting; false when it cannot start at all.
    bool activate(const QString& host, quint16 port);
    // Closes the connection; an open one reports disconnected() before this returns.
    void deactivate();
    bool isActive() const { return active_; }
    bool isConnected() const { return phase_ == Phase::Connected; }

    void send(const uint8_t* bytes, size_t n);
    // The system's words for the last failure ("Connection refused").
    QString errorText() const { return errorText_; }
    // Reads are handed over at once (0) or at most once per this many milliseconds.
    void setHandOverInterval(int ms) { reader_.setHandOverInterval(ms); }
    // Hands on now what has been read, without waiting for the hand-over: for a view that
    // looks at the link on a beat of its own.
    void deliverWaiting() { deliver(); }

    // A connection that has not come up in this time fails as timed out.
    static constexpr int kConnectTimeoutMs = 30000;

  signals:
    void lookingUp();
    void connecting();
    void connected();
    void disconnected();
    void failed(kt1::TcpErrorKind kind, int code);

  private:
    enum class Phase { Idle, LookingUp, Connecting, Connected };

    void lookedUp(const QHostInfo& info);
    // Tries the next address found; fails with the last error when none is left.
    void connectNext();
    void connectDone();
    void fail(TcpErrorKind kind, int code, const QString& text);
    void deliver();
    void readerGone(uint64_t connection, int error);
    void writeWaiting();
    // Ends the connection or attempt; an open connection reports disconnected().
    void closeSocket(bool reportDisconnect);

    StampedReceiver receiver_;
    PortReader reader_;
    PortReader::Reads taken_;
    std::unique_ptr<TcpSource> source_;
    std::unique_ptr<QSocketNotifier> writable_;
    QTimer connectTimer_;
    std::vector<QHostAddress> addresses_;
    size_t nextAddress_ = 0;
    quint16 port_ = 0;
    int lastConnectError_ = 0;
    std::vector<uint8_t> unsent_;
    QString errorText_;
    Phase phase_ = Phase::Idle;
    bool active_ = false;
    // Counts lookups and connections, so that word of an earlier one is not taken for this one.
    uint64_t attempt_ = 0;
};

}  // namespace kt1
